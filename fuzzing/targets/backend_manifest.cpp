// The backend manifest's rules: a digest, or one of the integrity check's failure texts. Where
// the strict reader accepts the whole document, both find the same digest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/backend_manifest.h"
#include "fuzz_check.h"
#include "platform/util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto digest = zaltor::manifest_digest(text);
    if (!digest) FUZZ_CHECK(digest.error().rfind("[Integrity] ", 0) == 0);

    const auto strict = zaltor::parse_json_strict(text);
    if (strict) {
        const auto& doc = strict.value();
        const bool has_digest =
            doc.is_object() && doc.contains("sha256") && doc.at("sha256").is_string();
        FUZZ_CHECK(bool(digest) == has_digest);
        if (has_digest) FUZZ_CHECK(digest.value() == doc.at("sha256").get<std::string>());
    }
    return 0;
}
