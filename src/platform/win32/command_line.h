// Command lines by the Windows rules: a child splits its one command-line string back into
// arguments (CommandLineToArgvW, the C runtime) by these rules, so each argument must be quoted
// so that it comes back exactly as given.
#pragma once

#include "platform/win32/layer.h"

#include <string>
#include <string_view>
#include <vector>

namespace zaltor::platform::win32 {

// One argument: as is when it holds no space, tab, line break or double quote and is not
// empty; otherwise in double quotes, each quote escaped with a backslash and the backslashes
// before a quote (or before the closing quote) doubled.
std::wstring quote_argument(std::wstring_view argument);

// The program (always quoted: its path may hold spaces) followed by each quoted argument,
// separated by single spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace zaltor::platform::win32
