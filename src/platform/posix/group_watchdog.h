// A watchdog process that ends a child's whole process group when this process ends, however
// it ends (normal exit, crash, abort, SIGKILL).
#pragma once

#include "platform/posix/layer.h"

#include <sys/types.h>

#include "platform/posix/tree_mark.h"

namespace zaltor::platform::posix {

// Starts the watchdog of process group `pgid`. It holds the read end of a pipe whose write end
// (returned, close-on-exec) stays in this process: when the write end closes — the process
// ended, or close_group_watchdog — the watchdog sends SIGKILL to the group and to every
// process that carries `mark` (the group's descendants in sessions or groups of their own),
// and ends. Returns -1 when the watchdog could not be started.
int start_group_watchdog(pid_t pgid, const TreeMark& mark);

// Releases the watchdog: it stops the group (if anything of it is left) and ends.
void close_group_watchdog(int fd);

}  // namespace zaltor::platform::posix
