// The shell configuration compiled into the executable.
#pragma once

#include "platform/platform.h"
#include "platform/shell.h"

namespace zaltor {

// The embedded pages are served with the platform's random source and Base64.
shell::ShellConfig make_shell_config(const platform::Platform& platform);

}  // namespace zaltor
