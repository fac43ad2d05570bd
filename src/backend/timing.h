// Pauses of the supervisor and the shutdown, injectable so tests need not sleep.
#pragma once

#include <chrono>
#include <functional>

namespace zaltor {

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Sleeps the calling thread for real.
void real_sleep(std::chrono::milliseconds duration);

}  // namespace zaltor
