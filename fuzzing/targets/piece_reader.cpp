// Texts read in pieces: the first byte chooses where the rest is cut, and the value read from
// the pieces is the one the strict reader reads from the whole text (or nothing for both).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/bridge/piece_reader.h"
#include "platform/util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    zaltor::bridge::PieceReader reader(text.size());
    for (std::size_t at = 0; at < text.size(); at += step) reader.feed(text.substr(at, step));
    const auto pieces = reader.finish();
    const auto whole = zaltor::parse_json_strict(text);
    FUZZ_CHECK(pieces.has_value() == static_cast<bool>(whole));
    if (pieces) FUZZ_CHECK(*pieces == whole.value());
    return 0;
}
