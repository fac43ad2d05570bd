// The shell configuration compiled into the executable.
#pragma once

#include "platform/shell.h"

namespace zaltor {

shell::ShellConfig make_shell_config();

}  // namespace zaltor
