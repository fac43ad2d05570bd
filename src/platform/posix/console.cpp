// The standard streams on POSIX, for the process's console (StandardStreams,
// platform/util/queued_console.h): a regular file or /dev/null never makes a writer wait; any
// other stream (a pipe, a terminal, a socket) goes through the console's queue, so the thread
// that writes a line never waits for a terminal or a pipe.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/os/os_services.h"
#include "platform/util/queued_console.h"

namespace zaltor::platform {
namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // closed or unusable stream: the lines are dropped
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether a write to `fd` always completes without waiting for a reader. Asked at each line:
// the stream may be redirected meanwhile (a test capturing it).
bool never_waits(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;  // closed: the write fails at once
    if (S_ISREG(st.st_mode)) return true;
    static const dev_t null_device = [] {
        struct stat null {};
        return ::stat("/dev/null", &null) == 0 ? null.st_rdev : dev_t{0};
    }();
    return S_ISCHR(st.st_mode) && null_device != 0 && st.st_rdev == null_device;
}

// The standard streams, by the stream index of the queued console: 0 output, 1 error.
constexpr std::array<int, QueuedConsole::streams> stream_fd{STDOUT_FILENO, STDERR_FILENO};

bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

StandardStreamSystem standard_stream_system() {
    return {
        .write = [](std::size_t stream,
                    std::string_view bytes) { return write_all(stream_fd.at(stream), bytes); },
        .never_waits = [](std::size_t stream) { return never_waits(stream_fd.at(stream)); },
        .same_destination = [] { return same_file(STDOUT_FILENO, STDERR_FILENO); },
    };
}

void prepare_process() {
    // A closed console must never end the process: writes to it just fail (write_all drops
    // the lines).
    ::signal(SIGPIPE, SIG_IGN);
    // Nor may a console line stop it: a shell started in the background of a terminal that
    // stops background writers (stty tostop) writes its lines there instead of being stopped.
    ::signal(SIGTTOU, SIG_IGN);
}

}  // namespace zaltor::platform
