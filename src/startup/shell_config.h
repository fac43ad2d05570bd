// The shell configuration compiled into the executable.
#pragma once

#include "backend/backend_services.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "zaltor_version.h"

namespace zaltor {

// What the shell says of itself (--version prints it), from the header the build generates out
// of project() in CMakeLists.txt, which the Windows version resource and the packages read too.
struct ShellIdentity {
    const char* product_name;
    const char* version;
    const char* identifier;
    const char* description;
};

inline constexpr ShellIdentity shell_identity{
    .product_name = ZALTOR_PRODUCT_NAME,
    .version = ZALTOR_VERSION_TEXT,
    .identifier = ZALTOR_PRODUCT_IDENTIFIER,
    .description = ZALTOR_PRODUCT_DESCRIPTION,
};

// The embedded pages are served with the platform's random source and Base64.
shell::ShellConfig make_shell_config(const platform::Platform& platform);

// The configuration of the running edition: the above, with the application id
// "com.zaltor.<edition id>", the icons of the installation's icons/ folder, and the main
// window opening at its remembered place (window.json beside config.json) when that still
// fits a monitor, at its remembered zoom; the pages' web data in the edition's per-user folder,
// and script dialogs and the page shown when the front end does not load in `language`.
shell::ShellConfig shell_config_for(const BackendServices& services,
                                    const std::string& language = {});

}  // namespace zaltor
