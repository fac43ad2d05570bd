// The user's acts that a question left without an answer waits for: a menu choice, or the
// main window taking the keyboard focus back. Counted from any thread.
#pragma once

#include <cstdint>

#include "platform/shell.h"

namespace zaltor {

// One more act of the user (registers the count in the app's state on first use).
void note_user_action(shell::App& app);

// How many acts the user has made so far.
std::uint64_t user_actions_so_far(shell::App& app);

}  // namespace zaltor
