#include "platform/platform.h"
#include "platform/process_start.h"
#include "platform/trace_sink.h"
#include "startup/boot_trace.h"
#include "startup/command_line.h"
#include "startup/startup.h"

// The composition root of both systems: builds the desktop platform (the operating system's
// services with this build's engine, its check before anything starts included) and the
// start-up trace, and runs the shell with them. Both live in this frame, which never returns: the
// process ends here only when the shell failed, without running static destructors, as the
// supervisor thread may still be at work. The options (--version, --help) only print and end the
// process before anything starts.
int main(int argc, char** argv) {
    // Before anything loads a library: where the system looks for them.
    (void)zaltor::platform::secure_process_start();
    const zaltor::StartClock clock;  // every trace line counts from here
    const zaltor::platform::Platform platform = zaltor::platform::desktop_platform();
    if (const auto status = zaltor::handle_command_line(platform, argc, argv)) return *status;
    zaltor::BootTrace trace(platform.console, clock);
    const int status = zaltor::run_application(platform, trace);
    platform.exit_now(status);
    return status;  // not reached: exit_now ends the process
}
