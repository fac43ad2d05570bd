/*
 * Forwards relaunch and exit to optional process callbacks, refusing a relaunch when none is set
 * and falling back to std::_Exit for an exit.
 */
#include "platform/shell_app.h"

#include <cstdlib>

namespace zaltor::shell {

Status ShellApp::relaunch_self() {
    if (!parts_.process.relaunch) return Status::failure("this shell cannot relaunch");
    std::lock_guard lock(relaunch_mutex_);
    return parts_.process.relaunch();
}

void ShellApp::exit(int code) {
    if (parts_.process.exit) parts_.process.exit(code);
    std::_Exit(code);  // not reached with the platform's exit
}

}  // namespace zaltor::shell
