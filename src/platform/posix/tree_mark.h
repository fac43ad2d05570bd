// The mark of one started child's tree: an environment entry that the child, and whatever it
// starts (in a session or process group of its own included), inherits. Stopping the tree
// stops every process of this user whose environment carries that exact entry, so a
// descendant that left the child's process group goes with it, and nothing else does: the
// entry names one child of one shell.
#pragma once

#include "platform/posix/layer.h"

#include <cstddef>

namespace zaltor::platform::posix {

inline constexpr const char* tree_mark_variable = "ZALTOR_PROCESS_TREE";

struct TreeMark {
    char entry[96] = {};  // "ZALTOR_PROCESS_TREE=<pid>-<sequence>-<nanoseconds>", NUL-ended
    std::size_t size = 0;
};

// A mark no other child of this process, nor of any other, carries.
TreeMark make_tree_mark();

// SIGKILL to every process (but this one) whose environment holds `mark`, in passes until a
// pass finds none (at most a few, against a tree that keeps starting processes). Only
// async-signal-safe calls and no allocation: the group watchdog runs it after a fork.
void kill_marked_tree(const TreeMark& mark);

}  // namespace zaltor::platform::posix
