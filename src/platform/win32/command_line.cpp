/*
 * Joins a program and its arguments into one string. quote_argument counts a run of backslashes
 * and writes it only once the next character, or the end, shows whether it must be doubled.
 */
#include "platform/win32/command_line.h"

namespace zaltor::platform::win32 {

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash before a quote gives 1 * 2 + 1 = 3: two read back as one, the third
            // escapes the quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // An odd count here would escape the closing quote.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
    // The program name is read by simpler rules (up to the next quote), so it is only quoted.
    std::wstring line = L"\"";
    line += program;
    line += L"\"";
    for (const std::wstring& a : args) {
        line += L" ";
        line += quote_argument(a);
    }
    return line;
}

}  // namespace zaltor::platform::win32
