#include "platform/platform.h"
#include "platform/process.h"
#include "startup/boot_trace.h"
#include "startup/startup.h"

// The composition root: builds the desktop platform and runs the shell with it. The platform
// lives in this frame, which never returns: the process ends here only when the shell failed,
// without running static destructors, as the supervisor thread may still be at work.
int main() {
    zaltor::start_boot_clock();
    const zaltor::platform::Platform platform = zaltor::platform::desktop_platform();
    zaltor::platform::exit_now(zaltor::run_application(platform));
}
