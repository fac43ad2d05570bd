// The entry sequence and the set-up hook.
#pragma once

#include "platform/shell.h"

namespace zaltor {

// Runs the whole start-up sequence and the shell; returns the process exit status.
int run_application();

Status setup_shell(shell::App& app);

}  // namespace zaltor
