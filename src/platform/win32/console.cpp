// Console lines on Windows. A real console gets the lines as UTF-16 (WriteConsoleW shows every
// character whatever the console's code page); a redirected stream gets the UTF-8 bytes. A
// stream that is a disk file never makes a writer wait: the line is written there and then, in
// one call. A console (which waits while the user selects text in it) or a pipe goes through a
// queued console (platform/queued_console.h): the thread that writes a line never waits for it;
// the console's own writer thread does.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/os/os_services.h"
#include "platform/util/queued_console.h"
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

// The standard streams, by the stream index of the queued console: 0 output, 1 error.
constexpr std::array<DWORD, QueuedConsole::streams> stream_handle{STD_OUTPUT_HANDLE,
                                                                  STD_ERROR_HANDLE};

bool write_stream(std::size_t stream, std::string_view bytes) {
    return write_all(stream_handle.at(stream), bytes);
}

// Whether the two standard handles lead to one object (2>&1 gives two handles of one pipe; a
// console's two handles are one screen). CompareObjectHandles is looked up, not linked: older
// systems lack it, and then only equal handles count as one.
bool same_object(HANDLE a, HANDLE b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
    if (kernelbase == nullptr) return false;
    const auto compare = reinterpret_cast<Compare>(
        reinterpret_cast<void*>(::GetProcAddress(kernelbase, "CompareObjectHandles")));
    return compare != nullptr && compare(a, b) != 0;
}

// The queued console of each stream: one for both when they lead to one object, so that their
// lines keep their order; else one each, so that an output nobody reads holds no error line
// back.
struct Streams {
    std::array<QueuedConsole*, QueuedConsole::streams> of;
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
        auto* out = new QueuedConsole(write_stream);
        auto* err = same_object(usable_handle(STD_OUTPUT_HANDLE), usable_handle(STD_ERROR_HANDLE))
                        ? out
                        : new QueuedConsole(write_stream);
        std::atexit(flush_at_exit);
        queues_made.store(true, std::memory_order_release);
        return Streams{{out, err}};
    }();
    return made;
}

void write_line(std::size_t stream, std::string_view line) {
    const DWORD which = stream_handle.at(stream);
    if (!never_waits(which)) {
        streams().of.at(stream)->line(line, stream);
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
    write_line(0, line);
}
void console_err(std::string_view line) {
    write_line(1, line);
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
    (void)s.of[1]->flush(left());
    if (s.of[0] != s.of[1]) (void)s.of[0]->flush(left());
}

// Windows ends no process for a write to a closed pipe: nothing to set.
void prepare_process() {}

}  // namespace zaltor::platform
