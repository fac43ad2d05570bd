// The standard streams on Windows, for the process's console (StandardStreams,
// platform/util/queued_console.h). A real console gets the lines as UTF-16 (WriteConsoleW shows
// every character whatever the console's code page); a redirected stream gets the UTF-8 bytes.
// A disk file or the NUL device never makes a writer wait; a console (which waits while the
// user selects text in it) or a pipe goes through the console's queue, so the thread that
// writes a line never waits for it.
#include <array>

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

}  // namespace

StandardStreamSystem standard_stream_system() {
    return {
        .write = [](std::size_t stream,
                    std::string_view bytes) { return write_all(stream_handle.at(stream), bytes); },
        .never_waits = [](std::size_t stream) { return never_waits(stream_handle.at(stream)); },
        .same_destination =
            [] {
                return same_object(usable_handle(STD_OUTPUT_HANDLE),
                                   usable_handle(STD_ERROR_HANDLE));
            },
    };
}

// Windows ends no process for a write to a closed pipe: nothing to set.
void prepare_process() {}

}  // namespace zaltor::platform
