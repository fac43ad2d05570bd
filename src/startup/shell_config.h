// The shell configuration compiled into the executable.
#pragma once

#include <filesystem>

#include "config/edition.h"
#include "platform/shell.h"

namespace zaltor {

shell::ShellConfig make_shell_config();

// The configuration for an installed edition: the application id "com.zaltor.<edition id>",
// the icons of the installation's icons/ folder, and the main window opening at its
// remembered place (window.json beside config.json) when that still fits a monitor.
shell::ShellConfig shell_config_for(const EditionManifest& edition,
                                    const std::filesystem::path& app_dir);

}  // namespace zaltor
