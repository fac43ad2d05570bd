// Messages posted by pages: only a well-formed message carrying the view's key is a call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/bridge/bridge_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const auto call = zaltor::bridge::parse_call(message, "0f1e2d3c4b5a6978");
    if (call) {
        FUZZ_CHECK(message.find("0f1e2d3c4b5a6978") != std::string_view::npos);
        (void)call->args.dump();
    }
    FUZZ_CHECK(!zaltor::bridge::parse_call(message, ""));
    return 0;
}
