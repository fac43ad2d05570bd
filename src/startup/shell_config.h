// The shell configuration compiled into the executable.
#pragma once

#include "platform/platform.h"
#include "platform/shell.h"

namespace zaltor {

// What the shell says of itself. The running program does not need it; the Windows version
// resource and the installation packages are generated from these lines at build time.
struct ShellIdentity {
    const char* product_name;
    const char* version;
    const char* identifier;
    const char* description;
};

inline constexpr ShellIdentity shell_identity{
    .product_name = "zaltor_essential",
    .version = "1.2.0",
    .identifier = "com.zaltor.app",
    .description = "Zaltor - Advanced Isotopic Analysis and Geographic Tracing",
};

// The embedded pages are served with the platform's random source and Base64.
shell::ShellConfig make_shell_config(const platform::Platform& platform);

}  // namespace zaltor
