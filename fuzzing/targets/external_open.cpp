// The external-open rule and the one-pass matcher behind it. The rule's answer for an address
// agrees with the standard library's regular-expression search on addresses short enough for
// it; any pattern either compiles or is refused, and a compiled one searches any text.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/external_open.h"
#include "platform/linear_pattern.h"

namespace {

const std::string rule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool admitted = zaltor::may_open_externally(rule, input);
    if (input.size() < 256) {
        static const std::regex reference(rule);
        FUZZ_CHECK(admitted == (!input.empty() && std::regex_search(input, reference)));
    }
    // First line: a pattern of its own; the rest: a text to search.
    const auto newline = input.find('\n');
    if (newline == std::string::npos) return 0;
    const std::string pattern = input.substr(0, newline);
    const std::string text = input.substr(newline + 1);
    const auto compiled = zaltor::LinearPattern::compile(pattern);
    if (!compiled) return 0;
    const bool found = compiled->search(text);
    if (pattern.size() < 24 && text.size() < 24) {
        try {
            const std::regex reference(pattern);
            FUZZ_CHECK(found == std::regex_search(text, reference));
        } catch (const std::regex_error&) {
        }
    }
    return 0;
}
