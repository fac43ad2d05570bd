// The system's wall-clock time in its raw form: 100-nanosecond intervals since
// 1 January 1601 (UTC).
#pragma once

#include <chrono>
#include <cstdint>

namespace zaltor {

std::uint64_t raw_wall_clock(std::chrono::system_clock::time_point when);

}  // namespace zaltor
