// Which addresses a page may ask the shell to open with the desktop's default handler.
#pragma once

#include <string>

namespace zaltor {

// True when `url` matches `pattern` (a regular expression of the forms LinearPattern takes,
// searched in the address; anchor it with ^ to match from the start). An empty or unusable
// pattern admits nothing. Time grows linearly with the address's length.
bool may_open_externally(const std::string& pattern, const std::string& url);

}  // namespace zaltor
