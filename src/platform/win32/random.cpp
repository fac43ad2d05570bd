/*
 * Fills the caller's buffer from the system's random generator, piece by piece, and ends the
 * process rather than return with part of it unfilled.
 */
#include "platform/random.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <cstdlib>

namespace zaltor::platform {

void secure_random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // ULONG has 32 bits: a larger remainder would be truncated.
        const ULONG chunk =
            static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 1U << 30));
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) std::abort();
        filled += chunk;
    }
}

}  // namespace zaltor::platform
