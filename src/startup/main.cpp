#include "platform/process.h"
#include "platform/shell.h"
#include "startup/startup.h"

// The process ends here only when the shell failed; it ends without running static
// destructors, as the supervisor thread may still be at work.
int main() {
    zaltor::platform::exit_now(zaltor::run_application(zaltor::shell::run_shell));
}
