// The per-user configuration record and its four sources: registry, per-user file, a file
// shipped beside the executable, built-in defaults.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zaltor {

struct AppConfig {
    std::string language = "fr";
    std::string network_mode = "standard";
};

// Never fails; may write the per-user file and the registry.
AppConfig load_config();

// Writes config.json, then the registry value Language.
Status save_config(const AppConfig& config);

std::filesystem::path config_path();

}  // namespace zaltor
