// Hashing a file from memory that maps it: no copy out of the system's file cache, which in
// reads costs as much as a third of the hashing itself.
#pragma once

#include "platform/posix/layer.h"

#include <cstddef>
#include <optional>

#include "platform/platform.h"
#include "platform/util/result.h"

namespace zaltor::platform::posix {

// The file is mapped window after window: a helper thread maps each window and has the system
// fill in its pages a few windows ahead of the hashing, and unmaps the windows behind it, so the
// hashing thread does nothing but hash. At most `kMappedWindows` windows are mapped at once.
inline constexpr std::size_t kMappedWindowBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMappedWindows = 4;

// The text of a file that could no longer be read through its mapping.
inline constexpr const char* mapped_file_lost_text =
    "the file could no longer be read while it was being hashed (it was shortened, or its disk "
    "failed)";

// Feeds the whole file open as `fd` to `digest`, bytes added while hashing included, and leaves
// the offset at its end. Nothing, with the offset unchanged and nothing given to `digest`, when
// mapping is not worth it or not possible here: a file smaller than one window, not a regular
// file, an offset other than 0 (part of it read already), a file system that cannot map, no
// thread to spare.
std::optional<Status> digest_mapped(int fd, Sha256& digest);

}  // namespace zaltor::platform::posix
