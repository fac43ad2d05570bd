// Placeholder: replaced by the GTK + WebKitGTK shell.
#include "platform/shell.h"

namespace zaltor::shell {

Status run_shell(ShellParts) { return Status::failure("shell not available"); }

}  // namespace zaltor::shell
