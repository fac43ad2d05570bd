// Streaming SHA-256 of a file through fixed 65 536-byte buffers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/result.h"

namespace zaltor {

// Reads of 1 MiB: fewer hand-overs between the reading and the hashing thread, which matters on
// a busy machine where each wake-up waits for a core; the ring holds four of them.
inline constexpr std::size_t kHashBufferSize = std::size_t{1} << 20;

// The digest (the platform's SHA-256) as 64 lower-case hexadecimal digits. The error is
// "[Integrity] Ouverture binaire : " or "[Integrity] Lecture binaire : " followed by the
// system's error text.
Result<std::string> sha256_file(const platform::Platform& platform,
                                const std::filesystem::path& path);

}  // namespace zaltor
