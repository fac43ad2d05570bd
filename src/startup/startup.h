// The entry sequence and the set-up hook.
#pragma once

#include <functional>

#include "backend/supervisor.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "startup/boot_trace.h"
#include "startup/context.h"
#include "startup/single_shell.h"

namespace zaltor {

// Runs the whole start-up sequence and the platform's shell. Returns only when the shell
// failed to build or run, with the process exit status (the fatal error is already written).
// Before anything else the platform's engine check runs: a refusal is reported
// (refuse_start) and its status returned. Then it claims the one-shell-per-user lock through the
// platform (none when the platform has no lock): when another shell of this user runs, that shell
// comes forward and this returns 0 at once. Then the edition is resolved, once, and `trace` opened
// in its folder. `platform` and `trace` must outlive the process's threads (the entry point's own
// live until the end).
int run_application(const platform::Platform& platform, BootTrace& trace);

// The function the supervisor thread runs with its inputs (supervise_backend in the program).
using SupervisorEntry = std::function<void(SupervisorInputs)>;

// The set-up hook: opens the splash window, titles the main window, registers the backend
// slot and the token, and starts `supervisor` on a thread of its own.
Status setup_shell(const BackendServices& services, shell::App& app,
                   const SupervisorEntry& supervisor);

}  // namespace zaltor
