// The per-user registry on Linux: a small file-backed store with the registry's semantics.
//
// Each key is one file, ${XDG_CONFIG_HOME:-$HOME/.config}/hkcu/<key, each \ turned into />/
// values.json, holding an object of value name -> {"type": "REG_SZ" | ..., "data": ...}.
// REG_SZ and REG_EXPAND_SZ hold a string, REG_MULTI_SZ an array of strings (read as one text,
// the strings joined by line feeds); other types hold what they hold and never read as text.
// Value names are matched without regard to ASCII case, as the registry does.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <system_error>

#include "platform/os/os_services.h"
#include "platform/posix/system_facts.h"
#include "platform/util/json_document.h"
#include "platform/util/utf8.h"

namespace zaltor::platform {
namespace {

using nlohmann::json;

constexpr const char* store_file_name = "values.json";

// The store's root, or nothing when neither XDG_CONFIG_HOME nor HOME gives one.
std::optional<std::filesystem::path> store_root() {
    if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return std::filesystem::path(*xdg) / "hkcu";
    }
    if (auto home = posix::home_folder()) return *home / ".config" / "hkcu";
    return std::nullopt;
}

// The key's folder. A key whose parts could leave the store (empty, ".", "..", a slash or a
// NUL byte in a part) has none: on Windows such names carry no path meaning, so they must not
// gain one here.
std::optional<std::filesystem::path> key_folder(std::string_view key_path) {
    auto root = store_root();
    if (!root || key_path.empty()) return std::nullopt;
    std::filesystem::path folder = *root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key_path.find('\\', start);
        const std::string_view part = key_path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
            return std::nullopt;
        }
        folder /= std::string(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return folder;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The entry of `name` in the key's object: exact name first, then any ASCII case.
const json* find_value(const json& values, std::string_view name) {
    if (auto it = values.find(name); it != values.end()) return &*it;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (same_name(it.key(), name)) return &*it;
    }
    return nullptr;
}

std::optional<std::string> as_text(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto type = entry.find("type");
    auto data = entry.find("data");
    if (type == entry.end() || data == entry.end() || !type->is_string()) return std::nullopt;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "REG_SZ" || t == "REG_EXPAND_SZ") {
        if (!data->is_string()) return std::nullopt;
        return data->get<std::string>();
    }
    if (t == "REG_MULTI_SZ") {
        if (!data->is_array()) return std::nullopt;
        std::string joined;
        for (std::size_t i = 0; i < data->size(); ++i) {
            if (!(*data)[i].is_string()) return std::nullopt;
            if (i > 0) joined.push_back('\n');
            joined += (*data)[i].get_ref<const std::string&>();
        }
        return joined;
    }
    return std::nullopt;
}

// The key's values when its file exists and is usable.
Result<json> read_values(const std::filesystem::path& file) {
    auto text = read_text_file(os_files(), file);
    if (!text) return Result<json>::failure(text.error());
    auto doc = parse_json_strict(text.value());
    if (!doc) return doc;
    if (!doc.value().is_object()) return Result<json>::failure("not a JSON object");
    return doc;
}

class FileKeyReader : public RegistryKeyReader {
  public:
    explicit FileKeyReader(json values) : values_(std::move(values)) {}
    std::optional<std::string> read_text(std::string_view value_name) const override {
        const json* entry = find_value(values_, value_name);
        if (entry == nullptr) return std::nullopt;
        return as_text(*entry);
    }

  private:
    json values_;
};

}  // namespace

std::unique_ptr<RegistryKeyReader> open_user_key_for_read(std::string_view key_path) {
    auto folder = key_folder(key_path);
    if (!folder) return nullptr;
    auto values = read_values(*folder / store_file_name);
    if (!values) return nullptr;
    return std::make_unique<FileKeyReader>(std::move(values).value());
}

Status write_user_text(std::string_view key_path, std::string_view value_name,
                       std::string_view value) {
    auto folder = key_folder(key_path);
    if (!folder) return Status::failure("invalid registry key");
    if (!is_valid_utf8(value_name) || !is_valid_utf8(value)) {
        return Status::failure("value is not valid UTF-8");
    }
    // The store's folders are the user's own, or nothing is written: a folder that others may
    // change could hold a planted link or values that are not the user's.
    const std::filesystem::path base = store_root()->parent_path();
    if (Status own = make_own_folder(base, folder->lexically_relative(base)); !own) return own;
    std::error_code ec;

    const std::filesystem::path file = *folder / store_file_name;
    json values = json::object();
    if (std::filesystem::exists(file, ec)) {
        // An unusable file is left as it is rather than replaced: its other values would be
        // lost.
        auto existing = read_values(file);
        if (!existing) return Status::failure("unusable registry file: " + existing.error());
        values = std::move(existing).value();
    }
    std::string stored_name(value_name);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (same_name(it.key(), value_name)) {
            stored_name = it.key();
            break;
        }
    }
    values[stored_name] = json{{"type", "REG_SZ"}, {"data", std::string(value)}};
    return write_file_atomically(file, values.dump(2));
}

}  // namespace zaltor::platform
