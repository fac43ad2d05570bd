// The entry sequence and the set-up hook.
#pragma once

#include <functional>

#include "backend/supervisor.h"
#include "platform/shell.h"
#include "startup/single_shell.h"

namespace zaltor {

// Builds and runs the windowing shell; returns only on failure (shell::run_shell in the
// executable, a fake in tests).
using ShellRunner = std::function<Status(shell::ShellParts)>;

// Runs the whole start-up sequence and the shell. Returns only when the shell failed to build
// or run, with the process exit status (the fatal error is already written).
// Before anything else it claims the one-shell-per-user lock with `claim` (none when empty):
// when another shell of this user runs, that shell comes forward and this returns 0 at once.
int run_application(const ShellRunner& run_shell, const InstanceClaimer& claim = {});

Status setup_shell(shell::App& app);

// setup_shell with the function the supervisor thread runs (fastapi_thread in the program).
using SupervisorEntry = std::function<void(SupervisorInputs)>;
Status setup_shell_with(shell::App& app, const SupervisorEntry& supervisor);

}  // namespace zaltor
