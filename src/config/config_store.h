// The per-user configuration record and its four sources: registry, per-user file, a file
// shipped beside the executable, built-in defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/util/result.h"

namespace zaltor {

struct AppConfig {
    std::string language = "fr";
    std::string network_mode = "standard";
};

// Where the store reads and writes: the edition's folder name and registry key, and the
// folder of the running executable (tests pass their own).
struct ConfigPlaces {
    std::string appdata_subdir;
    std::string hkcu_key;
    std::optional<std::filesystem::path> app_dir;  // nothing: the executable's folder is unknown
};

// Never fails; may write the per-user file and the registry (all through `platform`).
AppConfig load_config(const platform::Platform& platform, const ConfigPlaces& places);

// Writes config.json, then the registry value Language.
[[nodiscard]] Status save_config(const platform::Platform& platform, const ConfigPlaces& places,
                                 const AppConfig& config);

// <per-user base folder>/<appdata_subdir>/config.json
std::filesystem::path config_path(const platform::Environment& environment,
                                  const std::string& appdata_subdir);

// config.json as written: two keys in order, two-space indent, no newline at the end.
std::string serialize_config(const AppConfig& config);

// config.json as read: "language" (string) required, "network_mode" (string) optional and
// empty when absent, other keys ignored; anything else makes the text unusable.
Result<AppConfig> parse_config(std::string_view text);

}  // namespace zaltor
