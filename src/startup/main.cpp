#include "config/user_folders.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "startup/command_line.h"
#include "startup/startup.h"

// The process ends here only when the shell failed; it ends without running static
// destructors, as the supervisor thread may still be at work.
int main(int argc, char** argv) {
    if (auto status = zaltor::handle_command_line(argc, argv)) return *status;
    const zaltor::InstanceClaimer claim = [](std::function<void()> on_bring_to_front) {
        return zaltor::platform::claim_single_instance(
            std::move(on_bring_to_front),
            zaltor::single_shell_lock_name(zaltor::config_base_dir()));
    };
    zaltor::platform::exit_now(zaltor::run_application(zaltor::shell::run_shell, claim));
}
