#include "config/user_folders.h"

#include <optional>

#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

std::optional<std::filesystem::path> folder_variable(const platform::Environment& environment,
                                                     const char* name) {
    auto value = environment.env_text(name);
    // A variable set to an empty string counts as unset, so the next candidate is tried.
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
}

}  // namespace

std::filesystem::path config_base_dir(const platform::Environment& environment) {
    if (auto local = folder_variable(environment, "LOCALAPPDATA")) return *local;
    if (auto roaming = folder_variable(environment, "APPDATA")) return *roaming;
    if (auto data = environment.user_data_dir()) return *data;
    return ".";
}

std::filesystem::path trace_base_dir(const platform::Environment& environment) {
    if (auto local = folder_variable(environment, "LOCALAPPDATA")) return *local;
    // With APPDATA set but no LOCALAPPDATA, the trace goes to the temporary folder, whereas
    // config_base_dir would return APPDATA.
    if (!folder_variable(environment, "APPDATA")) {
        if (auto data = environment.user_data_dir()) return *data;
    }
    return environment.temp_dir();
}

std::filesystem::path web_data_dir(const platform::Environment& environment,
                                   const std::string& appdata_subdir) {
    return config_base_dir(environment) / path_from_utf8(appdata_subdir) / "webdata";
}

}  // namespace zaltor
