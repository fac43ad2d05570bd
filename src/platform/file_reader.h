// Reading a file from start to end in chunks, for files of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/util/result.h"

namespace zaltor::platform {

class Sha256;

class FileReader {
  public:
    virtual ~FileReader() = default;
    // Reads up to `into.size()` bytes; 0 at the end of the file. The error is the system's
    // error text.
    virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;

    // Feeds the rest of the file to `digest` straight from the system's file cache, without
    // copying it, where the system allows that for this file: success once the end of the file
    // is reached, or the system's error text. Nothing when it cannot (and nothing was read):
    // the caller then reads the file with read().
    virtual std::optional<Status> digest_rest(Sha256& /*digest*/) { return std::nullopt; }
};

}  // namespace zaltor::platform
