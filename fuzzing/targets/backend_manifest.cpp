// The backend manifest's rules: a digest, or one of the integrity check's failure texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/integrity.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto digest = zaltor::manifest_digest(text);
    if (!digest) FUZZ_CHECK(digest.error().rfind("[Integrity] ", 0) == 0);
    return 0;
}
