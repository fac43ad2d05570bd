// Console lines on Windows. A real console gets the line as UTF-16 (WriteConsoleW shows every
// character whatever the console's code page); a redirected stream gets the UTF-8 bytes. Either
// way each line is one call.
#include <string>

#include "platform/os/os_services.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

void write_all(DWORD which, std::string_view text) {
    HANDLE h = ::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        if (auto wide = platform::win32::widen(text)) {
            DWORD written = 0;
            const auto length = static_cast<DWORD>(wide->size());
            ::WriteConsoleW(h, wide->data(), length, &written, nullptr);
            return;
        }
    }
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
        if (!::WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) {
            return;  // closed or unusable stream: the line is dropped
        }
        text.remove_prefix(written);
    }
}

void write_line(DWORD which, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    write_all(which, whole);
}

}  // namespace

void console_out(std::string_view line) {
    write_line(STD_OUTPUT_HANDLE, line);
}
void console_err(std::string_view line) {
    write_line(STD_ERROR_HANDLE, line);
}

// Windows ends no process for a write to a closed pipe: nothing to set.
void prepare_process() {}

}  // namespace zaltor::platform
