// Console lines on Windows. A real console gets the lines as UTF-16 (WriteConsoleW shows every
// character whatever the console's code page); a redirected stream gets the UTF-8 bytes. A
// stream that is a disk file never makes a writer wait: the line is written there and then, in
// one call. A console (which waits while the user selects text in it) or a pipe goes through a
// queued console (platform/queued_console.h): the thread that writes a line never waits for it;
// the stream's own writer thread does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/os/os_services.h"
#include "platform/queued_console.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

HANDLE usable_handle(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool write_all(DWORD which, std::string_view text) {
    HANDLE h = usable_handle(which);
    if (h == nullptr) return false;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        if (auto wide = platform::win32::widen(text)) {
            DWORD written = 0;
            const auto length = static_cast<DWORD>(wide->size());
            return ::WriteConsoleW(h, wide->data(), length, &written, nullptr) != 0;
        }
    }
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
        if (!::WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) {
            return false;  // closed or unusable stream: the lines are dropped
        }
        text.remove_prefix(written);
    }
    return true;
}

// Whether a write to the stream always completes without waiting for a reader (a disk file,
// the NUL device, or no stream at all). Asked at each line: the stream may be redirected
// meanwhile.
bool never_waits(DWORD which) {
    HANDLE h = usable_handle(which);
    if (h == nullptr) return true;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) return false;
    const DWORD type = ::GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR;  // FILE_TYPE_CHAR: NUL
}

struct Streams {
    QueuedConsole* out;
    QueuedConsole* err;
};

std::atomic<bool> queues_made{false};

// What is queued at a normal end of the process gets a short while to reach its stream.
void flush_at_exit() {
    flush_console();
}

// Made at the first queued line and never destroyed: a writer waiting on a stream nobody reads
// must not hold the end of the process.
const Streams& streams() {
    static const Streams made = [] {
        Streams s{
            new QueuedConsole([](std::string_view b) { return write_all(STD_OUTPUT_HANDLE, b); }),
            new QueuedConsole([](std::string_view b) { return write_all(STD_ERROR_HANDLE, b); }),
        };
        std::atexit(flush_at_exit);
        queues_made.store(true, std::memory_order_release);
        return s;
    }();
    return made;
}

void write_line(DWORD which, QueuedConsole*(Streams::*stream), std::string_view line) {
    if (!never_waits(which)) {
        (streams().*stream)->line(line);
        return;
    }
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    (void)write_all(which, whole);  // a closed stream drops the line
}

}  // namespace

void console_out(std::string_view line) {
    write_line(STD_OUTPUT_HANDLE, &Streams::out, line);
}
void console_err(std::string_view line) {
    write_line(STD_ERROR_HANDLE, &Streams::err, line);
}

void flush_console() {
    if (!queues_made.load(std::memory_order_acquire)) return;  // every line already written
    // One short wait for both: a stream nobody reads costs the end of the process no more.
    const auto until = std::chrono::steady_clock::now() + console_flush_limit;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
            until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    };
    const Streams& s = streams();
    (void)s.err->flush(left());
    (void)s.out->flush(left());
}

// Windows ends no process for a write to a closed pipe: nothing to set.
void prepare_process() {}

}  // namespace zaltor::platform
