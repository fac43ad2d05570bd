// The quoted form of a path: always one double-quoted, well-formed UTF-8 text without control
// characters, whatever bytes the path holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/quoted_path.h"
#include "fuzz_check.h"
#include "platform/util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string quoted = zaltor::quoted_text(text);
    FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    FUZZ_CHECK(zaltor::is_valid_utf8(quoted));
    for (unsigned char c : quoted) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    return 0;
}
