// The per-user registry on Windows: HKEY_CURRENT_USER through the Reg...W functions, text
// values stored as UTF-16. REG_MULTI_SZ reads as one text, its strings joined by line feeds.
#include <vector>

#include "platform/os/os_services.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

// Owns an open registry key and closes it on destruction. Copying is disabled because two owners
// would close the same handle twice.
class Key {
  public:
    explicit Key(HKEY key) : key_(key) {}
    ~Key() { ::RegCloseKey(key_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_;
};

// Keeps its key open for as long as the reader lives, so several values can be read through one
// opening.
class Win32KeyReader : public RegistryKeyReader {
  public:
    explicit Win32KeyReader(HKEY key) : key_(key) {}

    std::optional<std::string> read_text(std::string_view value_name) const override {
        auto name = win32::widen(value_name);
        if (!name) return std::nullopt;
        DWORD type = 0;
        DWORD size = 0;
        // Without a buffer the call reports only the type and the size in bytes, so a missing
        // value or one that is not text is turned away before anything is allocated.
        if (::RegQueryValueExW(key_.get(), name->c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
        // The value may change between the two calls: ask again until it fits.
        std::vector<wchar_t> buffer;
        LSTATUS rc = ERROR_MORE_DATA;
        while (rc == ERROR_MORE_DATA) {
            // For 10 bytes of data this makes 7 characters and the next line offers the call 5 of
            // them, so the last two stay zero. On ERROR_MORE_DATA the call leaves the needed size
            // in `size`, from which the next turn allocates.
            buffer.assign(size / sizeof(wchar_t) + 2, L'\0');
            size = static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t));
            rc = ::RegQueryValueExW(key_.get(), name->c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &size);
        }
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // The value may have changed type since the first call, so the check is repeated on what
        // was actually read.
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
        std::wstring text(buffer.data(), size / sizeof(wchar_t));
        // Stored strings may or may not carry their terminators.
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        // With the trailing zeros gone, those left in a REG_MULTI_SZ are separators: "a\0b\0\0"
        // has become "a\0b" and now reads "a\nb".
        if (type == REG_MULTI_SZ) {
            for (wchar_t& c : text) {
                if (c == L'\0') c = L'\n';
            }
        } else if (auto nul = text.find(L'\0'); nul != std::wstring::npos) {
            // A single string ends at its first zero, whatever the value stores after it.
            text.resize(nul);
        }
        return win32::narrow(text);
    }

  private:
    Key key_;
};

}  // namespace

std::unique_ptr<RegistryKeyReader> open_user_key_for_read(std::string_view key_path) {
    auto path = win32::widen(key_path);
    // An empty subkey would open HKEY_CURRENT_USER itself, so it is refused along with invalid
    // UTF-8.
    if (!path || path->empty()) return nullptr;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path->c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    // The reader takes over the key and closes it when destroyed.
    return std::make_unique<Win32KeyReader>(key);
}

Status write_user_text(std::string_view key_path, std::string_view value_name,
                       std::string_view value) {
    auto path = win32::widen(key_path);
    auto name = win32::widen(value_name);
    auto data = win32::widen(value);
    if (!path || !name || !data) return Status::failure("not valid UTF-8");
    if (path->empty()) return Status::failure(win32::error_text(ERROR_INVALID_PARAMETER));
    HKEY raw = nullptr;
    // Opens the key when it exists and creates it otherwise, asking only for the right to set
    // values.
    LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, path->c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (rc != ERROR_SUCCESS) return Status::failure(win32::error_text(static_cast<DWORD>(rc)));
    Key key(raw);
    // The size is in bytes and counts the terminating zero: "abc" is stored as 8 bytes.
    const DWORD bytes = static_cast<DWORD>((data->size() + 1) * sizeof(wchar_t));
    rc = ::RegSetValueExW(key.get(), name->c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data->c_str()), bytes);
    if (rc != ERROR_SUCCESS) return Status::failure(win32::error_text(static_cast<DWORD>(rc)));
    return Status::success();
}

}  // namespace zaltor::platform
