// Streaming SHA-256 of a file of any size in bounded memory: from the system's file cache where the
// platform can lend it (FileReader::digest_rest), else through a ring of fixed buffers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/util/result.h"

namespace zaltor {

// The ring's reads, of 256 KiB: large enough that the reading and the hashing thread seldom hand
// over, small enough that the ring of four stays within one core's L2 cache, so the hashing thread
// reads what the reader just copied from cache rather than from memory.
inline constexpr std::size_t kHashBufferSize = std::size_t{1} << 18;

// The digest (the platform's SHA-256) as 64 lower-case hexadecimal digits. The error is
// "[Integrity] Ouverture binaire : " or "[Integrity] Lecture binaire : " followed by the
// system's error text.
Result<std::string> sha256_file(const platform::Platform& platform,
                                const std::filesystem::path& path);

}  // namespace zaltor
