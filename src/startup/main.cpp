#include "platform/platform.h"
#include "platform/process.h"
#include "startup/boot_trace.h"
#include "startup/command_line.h"
#include "startup/startup.h"

// The composition root: builds the desktop platform and runs the shell with it. The platform
// lives in this frame, which never returns: the process ends here only when the shell failed,
// without running static destructors, as the supervisor thread may still be at work. The
// options (--version, --help) only print and end the process before anything starts.
int main(int argc, char** argv) {
    zaltor::start_boot_clock();
    const zaltor::platform::Platform platform = zaltor::platform::desktop_platform();
    if (const auto status = zaltor::handle_command_line(platform, argc, argv)) return *status;
    zaltor::platform::exit_now(zaltor::run_application(platform));
}
