// The edition manifest's rules: a usable file gives every field, never a mixture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/edition.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto manifest = zaltor::parse_edition_manifest(text);
    if (!manifest) FUZZ_CHECK(!manifest.error().empty());
    return 0;
}
