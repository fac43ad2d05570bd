/*
 * Polls the slot until the child has ended or a stop has claimed it.
 */
#include "backend/backend_watch.h"

#include <mutex>

namespace zaltor {

std::optional<platform::ChildExit> watch_backend(const platform::Platform& platform,
                                                 BackendProcess& slot) {
    for (;;) {
        {
            // Released before the pause, so that stop_backend can take the slot between two looks.
            std::lock_guard lock(slot.mutex);
            if (slot.closed || !slot.child) return std::nullopt;
            if (auto how = slot.child->exited()) return how;
        }
        platform.sleep(kBackendWatchPause);
    }
}

std::string exit_text(const platform::ChildExit& how) {
    return (how.signaled ? "signal " : "code ") + std::to_string(how.code);
}

}  // namespace zaltor
