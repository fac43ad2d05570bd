#include "platform/posix/tree_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace zaltor::platform::posix {
namespace {

// Matches one NUL-separated environment, read in pieces, against a whole entry.
class EntryMatcher {
  public:
    explicit EntryMatcher(const TreeMark& mark) : mark_(mark) {}

    // True once an entry equal to the mark has been seen.
    bool feed(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n && !found_; ++i) {
            const char c = bytes[i];
            if (c == '\0') {
                if (matching_ && at_ == mark_.size) found_ = true;
                matching_ = true;
                at_ = 0;
                continue;
            }
            if (!matching_) continue;
            if (at_ < mark_.size && mark_.entry[at_] == c) {
                ++at_;
            } else {
                matching_ = false;
            }
        }
        return found_;
    }

  private:
    const TreeMark& mark_;
    std::size_t at_ = 0;
    bool matching_ = true;
    bool found_ = false;
};

bool is_pid_name(const char* name, pid_t* pid) {
    pid_t value = 0;
    if (*name == '\0') return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    *pid = value;
    return value > 0;
}

bool carries(pid_t pid, const TreeMark& mark) {
    char path[48];
    // snprintf with integers is not on the async-signal-safe list: the digits by hand.
    char digits[16];
    int n = 0;
    for (pid_t v = pid; v > 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    const char prefix[] = "/proc/";
    std::size_t at = 0;
    for (const char* p = prefix; *p; ++p) path[at++] = *p;
    while (n > 0) path[at++] = digits[--n];
    for (const char* p = "/environ"; *p; ++p) path[at++] = *p;
    path[at] = '\0';

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // gone, or another user's
    EntryMatcher matcher(mark);
    char buffer[4096];
    bool found = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (matcher.feed(buffer, static_cast<std::size_t>(got))) {
            found = true;
            break;
        }
    }
    if (!found) found = matcher.feed("", 1);  // the last entry, when not NUL-ended
    ::close(fd);
    return found;
}

// One pass over the process table; true when it stopped something.
bool kill_pass(const TreeMark& mark) {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const pid_t self = ::getpid();
    bool stopped = false;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            if (!is_pid_name(entry->d_name, &pid) || pid == self) continue;
            if (carries(pid, mark) && ::kill(pid, SIGKILL) == 0) stopped = true;
        }
    }
    ::close(dir);
    return stopped;
}

}  // namespace

TreeMark make_tree_mark() {
    static std::atomic<unsigned> sequence{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    TreeMark mark;
    const int n = std::snprintf(mark.entry, sizeof mark.entry, "%s=%d-%u-%lld-%ld",
                                tree_mark_variable, static_cast<int>(::getpid()), ++sequence,
                                static_cast<long long>(now.tv_sec), now.tv_nsec);
    mark.size = n > 0 ? static_cast<std::size_t>(n) : 0;
    return mark;
}

void kill_marked_tree(const TreeMark& mark) {
    if (mark.size == 0) return;
    for (int pass = 0; pass < 4 && kill_pass(mark); ++pass) {
    }
}

}  // namespace zaltor::platform::posix
