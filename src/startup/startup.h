// The entry sequence and the set-up hook.
#pragma once

#include <functional>

#include "backend/supervisor.h"
#include "platform/shell.h"

namespace zaltor {

// Builds and runs the windowing shell; returns only on failure (shell::run_shell in the
// executable, a fake in tests).
using ShellRunner = std::function<Status(shell::ShellParts)>;

// Runs the whole start-up sequence and the shell. Returns only when the shell failed to build
// or run, with the process exit status (the fatal error is already written).
int run_application(const ShellRunner& run_shell);

Status setup_shell(shell::App& app);

// setup_shell with the function the supervisor thread runs (fastapi_thread in the program).
using SupervisorEntry = std::function<void(SupervisorInputs)>;
Status setup_shell_with(shell::App& app, const SupervisorEntry& supervisor);

}  // namespace zaltor
