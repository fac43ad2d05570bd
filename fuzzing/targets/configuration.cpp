// The configuration file's rules; a usable configuration written out reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_store.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = zaltor::parse_config(text);
    if (!config) return 0;
    const auto again = zaltor::parse_config(zaltor::serialize_config(config.value()));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value().language == config.value().language);
    FUZZ_CHECK(again.value().network_mode == config.value().network_mode);
    return 0;
}
