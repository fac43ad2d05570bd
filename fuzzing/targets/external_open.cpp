// The external-open rule agrees with the standard library's regular-expression search for the
// pattern it states, on inputs short enough for that search.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "fuzz_check.h"
#include "platform/page/external_open.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool admitted = zaltor::may_open_externally(zaltor::external_open_rule, input);
    if (input.size() < 256) {
        static const std::regex reference{std::string(zaltor::external_open_rule)};
        FUZZ_CHECK(admitted == std::regex_search(input, reference));
    }
    return 0;
}
