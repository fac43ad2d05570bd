// Environment and folders on Windows: variables are read as UTF-16 and converted whole.
#include "platform/os/os_services.h"

#include <vector>

#include "platform/win32/wide.h"

namespace zaltor::platform {

// A name that cannot be converted to UTF-16 counts as a variable that is not set.
std::optional<std::string> env_text(const char* name) {
    auto wide_name = win32::widen(name);
    if (!wide_name) return std::nullopt;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name->c_str(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // Zero is returned for a missing variable and for an empty one; only the error code,
            // cleared before the call, tells them apart.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set and empty
        }
        if (n < buffer.size()) return win32::narrow(std::wstring_view(buffer.data(), n));
        // When the buffer is too small, n counts the NUL: a value of 300 characters gives 301, and
        // the next round returns 300, which fits. It loops because the value may grow between two
        // calls.
        buffer.resize(n);
    }
}

// Windows has LOCALAPPDATA and APPDATA; there is no other per-user data folder to fall back on.
std::optional<std::filesystem::path> user_data_dir() {
    return std::nullopt;
}

std::filesystem::path temp_dir() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    // Zero is a failure and a larger n means the path did not fit; both fall back to the current
    // directory.
    if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L".");
    return std::filesystem::path(std::wstring(buffer, n));
}

std::optional<std::filesystem::path> executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
        // A truncated path returns just the buffer's size, not the length needed, so the buffer
        // doubles from 260; the last try is with 33280.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::string target_triple() {
    return ZALTOR_TARGET_TRIPLE;
}

std::string system_error_text(int error_number) {
    return win32::error_text(static_cast<DWORD>(error_number));
}

std::string folder_as_file_error_text() {
    // The error Windows gives when a folder is opened like a plain file.
    return win32::error_text(ERROR_ACCESS_DENIED);
}

}  // namespace zaltor::platform
