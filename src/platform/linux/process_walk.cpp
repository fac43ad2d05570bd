// Linux's process list and environments, from /proc, for a forked child: only async-signal-safe
// calls and no allocation (the group watchdog walks them after a fork).
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {
namespace {

// Takes only names made wholly of decimal digits: "407" builds 4, 40, 407, while "self" is refused
// at its first letter and leaves *pid untouched.
bool is_pid_name(const char* name, pid_t* pid) {
    pid_t value = 0;
    if (*name == '\0') return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    *pid = value;
    // "0" passes the digit test but names no process, so it is refused here.
    return value > 0;
}

}  // namespace

void name_process(const char* name) {
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

// With flags 0 the descriptors are closed at once, not merely marked close-on-exec.
void close_descriptors_from(int first) {
    ::close_range(static_cast<unsigned>(first), UINT_MAX, 0);
}

bool for_each_process(bool (*visit)(pid_t pid, void* context), void* context) {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // The records are read in place through a dirent64 pointer, so the buffer needs that type's
    // alignment.
    alignas(dirent64) char buffer[8192];
    bool going = true;
    while (going) {
        const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && going;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            // A false from visit ends both loops, and the directory is still closed below.
            if (is_pid_name(entry->d_name, &pid)) going = visit(pid, context);
        }
    }
    ::close(dir);
    return true;
}

// feed gets pieces of at most 4096 bytes, cut wherever a read ended, so one NAME=value entry may
// span two calls and feed must keep its state in context. True means that the file was opened,
// also when feed stopped early.
bool read_process_environment(pid_t pid,
                              bool (*feed)(const char* bytes, std::size_t n, void* context),
                              void* context) {
    char path[48];
    // snprintf with integers is not on the async-signal-safe list: the digits by hand.
    char digits[16];
    int n = 0;
    // The digits come out lowest first: 407 is stored as 7, 0, 4, and the loop below copies them
    // backwards.
    for (pid_t v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    const char prefix[] = "/proc/";
    std::size_t at = 0;
    for (const char* p = prefix; *p; ++p) path[at++] = *p;
    while (n > 0) path[at++] = digits[--n];
    for (const char* p = "/environ"; *p; ++p) path[at++] = *p;
    path[at] = '\0';

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // gone, or another user's
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (!feed(buffer, static_cast<std::size_t>(got), context)) break;
    }
    ::close(fd);
    return true;
}

}  // namespace zaltor::platform::posix
