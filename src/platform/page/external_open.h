// Which addresses a page may ask the shell to open with the desktop's default handler.
#pragma once

#include <string_view>

namespace zaltor {

// The rule of the shell configuration, as a regular expression searched in the address.
inline constexpr std::string_view external_open_rule =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// True when `url` matches `pattern`. The one pattern the shell knows is external_open_rule,
// checked without a regular-expression engine: a mailto:, tel:, http:// or https:// address
// (scheme in lower case) whose first character after the scheme is an ASCII letter, digit or
// underscore, followed by at least one more character that is not a line break (CR or LF) -
// a `\w+` run may stop after its first character, and `.+` needs one character. Constant
// time, whatever the address's length. Any other pattern admits nothing.
bool may_open_externally(std::string_view pattern, std::string_view url);

}  // namespace zaltor
