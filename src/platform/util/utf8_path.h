// The one conversion between text (UTF-8) and file-system paths.
//
// Every path made from text (a command's argument, an environment variable, a name from a
// manifest) and every path written as text (console lines, messages) goes through these, so
// a path means the same on every platform: on Windows its native form is UTF-16, and the
// narrow constructor and string() would use the ANSI code page instead of UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zaltor {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace zaltor
