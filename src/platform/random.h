// The operating system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zaltor::platform {

// Fills `out` with random bytes from the OS (getrandom on Linux, BCryptGenRandom on Windows).
// Aborts the process if the OS source is unusable: there is no safe fallback for secrets.
void secure_random_bytes(std::span<std::uint8_t> out);

}  // namespace zaltor::platform
