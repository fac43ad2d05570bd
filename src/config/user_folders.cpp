#include "config/user_folders.h"

#include <optional>

#include "platform/env.h"
#include "platform/utf8_path.h"

namespace zaltor {
namespace {

std::optional<std::filesystem::path> folder_variable(const char* name) {
    auto value = platform::env_text(name);
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
}

}  // namespace

std::filesystem::path config_base_dir() {
    if (auto local = folder_variable("LOCALAPPDATA")) return *local;
    if (auto roaming = folder_variable("APPDATA")) return *roaming;
    if (auto data = platform::user_data_dir()) return *data;
    return ".";
}

std::filesystem::path trace_base_dir() {
    if (auto local = folder_variable("LOCALAPPDATA")) return *local;
    if (!folder_variable("APPDATA")) {
        if (auto data = platform::user_data_dir()) return *data;
    }
    return platform::temp_dir();
}

}  // namespace zaltor
