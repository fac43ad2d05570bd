// Reading a file from start to end in chunks, for files of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/result.h"

namespace zaltor::platform {

class FileReader {
  public:
    virtual ~FileReader() = default;
    // Reads up to `into.size()` bytes; 0 at the end of the file. The error is the system's
    // error text.
    virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

}  // namespace zaltor::platform
