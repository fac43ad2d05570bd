/*
 * Converts a system clock time to 100-ns intervals by moving its epoch.
 */
#include "backend/wall_clock.h"

namespace zaltor {

namespace {
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kIntervals1601To1970 = 116444736000000000ULL;
using Intervals = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
}  // namespace

std::uint64_t raw_wall_clock(std::chrono::system_clock::time_point when) {
    const auto since_1970 = std::chrono::duration_cast<Intervals>(when.time_since_epoch()).count();
    // A time before 1970 still works: -1 wraps in the cast, and the sum wraps back to
    // 116444735999999999.
    return kIntervals1601To1970 + static_cast<std::uint64_t>(since_1970);
}

}  // namespace zaltor
