// The backend's answer to the readiness request: ready only for an object whose "ready" is true.
#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/readiness.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    using Reply = zaltor::Result<zaltor::platform::HttpResponse>;
    const bool ready = zaltor::is_ready_response(Reply::success({200, body, {}}));
    if (ready) FUZZ_CHECK(body.find("true") != std::string::npos);
    FUZZ_CHECK(!zaltor::is_ready_response(Reply::success({503, std::move(body), {}})));
    return 0;
}
