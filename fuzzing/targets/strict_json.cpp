// The strict JSON reader: whatever the bytes, a document is either refused with a reason or
// read whole, and what is read survives being written out and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto strict = zaltor::parse_json_strict(text);
    const auto lenient = zaltor::parse_json_ordered(text, {.refuse_duplicate_keys = false});
    if (!strict) {
        FUZZ_CHECK(!strict.error().empty());
        return 0;
    }
    FUZZ_CHECK(lenient.ok());
    const auto again = zaltor::parse_json_strict(strict.value().dump());
    FUZZ_CHECK(again.ok() && again.value() == strict.value());
    return 0;
}
