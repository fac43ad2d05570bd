// Which addresses a page may ask the shell to open with the desktop's default handler.
#pragma once

#include <string>

namespace zaltor {

// True when `url` matches `pattern` (an ECMAScript regular expression searched in the
// address; anchor it with ^ to match from the start). An empty or unusable pattern admits
// nothing.
bool may_open_externally(const std::string& pattern, const std::string& url);

}  // namespace zaltor
