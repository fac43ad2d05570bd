// Console lines on standard output and standard error.
//
// Each line is formatted whole and written with a single write, so a redirected stream shows
// every line as it happens and lines from two threads never mix. A missing or closed stream
// is not an error: the line is dropped.
#pragma once

#include <string_view>

namespace zaltor::console {

// Writes `line` followed by a line feed.
void out(std::string_view line);
void err(std::string_view line);

}  // namespace zaltor::console
