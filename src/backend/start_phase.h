// Where the start-up stands, shared by the supervisor thread and the window-event handlers:
// a close of the splash window means "cancel" while the start is in progress, "leave" after
// it failed, and nothing once the main window has taken over.
#pragma once

#include <atomic>

namespace zaltor {

enum class StartPhase { starting, failed, handed_over };

struct StartProgress {
    std::atomic<StartPhase> phase{StartPhase::starting};
};

}  // namespace zaltor
