// Texts put into scripts that the shell evaluates in a page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zaltor {

// `text` as a JavaScript string literal in double quotes that evaluates to the same text.
// Quotes, backslashes, control characters, U+2028/U+2029 and '<' (so "</script>" and "<!--"
// cannot end or change an enclosing script element) are written as escapes. Bytes that are
// not well-formed UTF-8 each become U+FFFD. Never throws on any input.
std::string script_string_literal(std::string_view text);

// The two-character escape that JSON and JavaScript strings share for `c`: quote, backslash,
// line feed, carriage return and tab; null for any other character.
const char* short_escape(std::uint32_t c);

}  // namespace zaltor
