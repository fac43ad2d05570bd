// The quoted form of a path used in console lines: inside double quotes, backslashes doubled
// and other special characters escaped as in a string literal.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zaltor {

// Escapes: \" \\ \n \r \t \0; other control characters (and DEL) as \u{XX}; bytes that are not
// part of well-formed UTF-8 as \xXX. Every other character is written as it is.
std::string quoted_text(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);

}  // namespace zaltor
