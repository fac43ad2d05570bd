#include <csignal>

#include "platform/platform.h"

namespace zaltor::platform {

Platform desktop_platform() {
    // A closed console must never end the process: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);
    Platform p = os_platform();
    p.run_shell = shell::run_shell;
    return p;
}

}  // namespace zaltor::platform
