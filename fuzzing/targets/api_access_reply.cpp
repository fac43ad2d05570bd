// The backend's answers to the API-access requests: refused with the decoding error's form, or
// read and then serialised again for the page as the shell does, which must not fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/api_access.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto answer = zaltor::commands::answer_json({200, body, {}});
    if (!answer) {
        FUZZ_CHECK(answer.error().rfind("error decoding response body: ", 0) == 0);
        return 0;
    }
    const std::string for_page =
        answer.value().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const auto again = zaltor::commands::answer_json({200, for_page, {}});
    FUZZ_CHECK(again.ok() && again.value() == answer.value());
    return 0;
}
