// Console lines on POSIX. A stream that is a regular file (or /dev/null) never makes a writer
// wait: the line is written there and then, with one write. Any other stream (a pipe, a
// terminal, a socket) goes through a queued console (platform/queued_console.h): the thread that
// writes a line never waits for a terminal or a pipe; the console's own writer thread does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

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

bool write_stream(std::size_t stream, std::string_view bytes) {
    return write_all(stream_fd.at(stream), bytes);
}

bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The queued console of each stream: one for both when they lead to one file (a terminal,
// 2>&1), so that their lines keep their order; else one each, so that an output nobody reads
// holds no error line back.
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
        auto* err = same_file(STDOUT_FILENO, STDERR_FILENO) ? out : new QueuedConsole(write_stream);
        std::atexit(flush_at_exit);
        queues_made.store(true, std::memory_order_release);
        return Streams{{out, err}};
    }();
    return made;
}

void write_line(std::size_t stream, std::string_view line) {
    const int fd = stream_fd.at(stream);
    if (!never_waits(fd)) {
        streams().of.at(stream)->line(line, stream);
        return;
    }
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    (void)write_all(fd, whole);  // a closed stream drops the line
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

void prepare_process() {
    // A closed console must never end the process: writes to it just fail (write_all drops
    // the lines).
    ::signal(SIGPIPE, SIG_IGN);
    // Nor may a console line stop it: a shell started in the background of a terminal that
    // stops background writers (stty tostop) writes its lines there instead of being stopped.
    ::signal(SIGTTOU, SIG_IGN);
}

}  // namespace zaltor::platform
