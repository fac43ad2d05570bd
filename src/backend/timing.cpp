/*
 * Blocks only the calling thread, for at least the duration given.
 */
#include "backend/timing.h"

#include <thread>

namespace zaltor {

void real_sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace zaltor
