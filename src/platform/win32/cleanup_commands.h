// The clean-up commands run after the backend has been stopped, each as a separate process
// with no console window, its output discarded, one after the other. Their failures (a
// program that is missing, refuses an option or finds nothing) are ignored: the backend's Job
// Object ends its whole tree anyway, also where taskkill lacks /T or wmic is missing.
#pragma once

#include "platform/win32/layer.h"

#include <functional>
#include <string>
#include <vector>

namespace zaltor::platform::win32 {

struct CleanupCommand {
    std::wstring program;  // found on the search path
    std::vector<std::wstring> args;
};

// The five commands, in order, for the stopped child `child_pid`.
std::vector<CleanupCommand> cleanup_commands(int child_pid);

// Runs one command: no window, standard streams on the null device, waits for its end.
// Whether it could start and how it ended is ignored.
void run_hidden_and_wait(const CleanupCommand& command);

// Runs each command through `run`, in order.
void run_cleanup_commands(
    int child_pid, const std::function<void(const CleanupCommand&)>& run = run_hidden_and_wait);

}  // namespace zaltor::platform::win32
