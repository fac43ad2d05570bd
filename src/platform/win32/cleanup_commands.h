// The clean-up commands: the stop of the shell's backend tree and of each leftover backend, each
// run as a separate process with no console window, its output discarded, waited for. Their
// failures (a program that is missing, refuses an option or finds nothing) are ignored: the
// backend's Job Object ends its whole tree anyway, also where taskkill lacks /T.
//
// Only process ids are ever named: a stop by image name (taskkill /IM) or by a where-clause over
// every process (wmic … delete) would reach the backends of other running shells too.
#pragma once

#include "platform/win32/layer.h"

#include <string>
#include <vector>

namespace zaltor::platform::win32 {

struct CleanupCommand {
    std::wstring program;  // found on the search path
    std::vector<std::wstring> args;
};

// taskkill /F /T /PID <pid>: the process and its descendants.
CleanupCommand tree_kill_command(int pid);

// taskkill /F /PID <pid>: that process alone.
CleanupCommand process_kill_command(int pid);

// Runs one command: no window, standard streams on the null device, waits for its end.
// Whether it could start and how it ended is ignored.
void run_hidden_and_wait(const CleanupCommand& command);

}  // namespace zaltor::platform::win32
