// The entry sequence and the set-up hook.
#pragma once

#include <functional>

#include "platform/shell.h"

namespace zaltor {

// Builds and runs the windowing shell; returns only on failure (shell::run_shell in the
// executable, a fake in tests).
using ShellRunner = std::function<Status(shell::ShellParts)>;

// Runs the whole start-up sequence and the shell. Returns only when the shell failed to build
// or run, with the process exit status (the fatal error is already written).
int run_application(const ShellRunner& run_shell);

Status setup_shell(shell::App& app);

}  // namespace zaltor
