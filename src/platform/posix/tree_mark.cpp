#include "platform/posix/tree_mark.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/posix/system_facts.h"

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

bool carries(pid_t pid, const TreeMark& mark) {
    EntryMatcher matcher(mark);
    const bool read = read_process_environment(
        pid,
        [](const char* bytes, std::size_t n, void* context) {
            return !static_cast<EntryMatcher*>(context)->feed(bytes, n);  // on until found
        },
        &matcher);
    // A process gone, or another user's, carries nothing; the last entry counts when it is not
    // NUL-ended.
    return read && matcher.feed("", 1);
}

// One pass over the process table; true when it stopped something.
bool kill_pass(const TreeMark& mark) {
    struct Pass {
        const TreeMark& mark;
        pid_t self;
        bool stopped;
    } pass{mark, ::getpid(), false};
    (void)for_each_process(
        [](pid_t pid, void* context) {
            auto& p = *static_cast<Pass*>(context);
            if (pid != p.self && carries(pid, p.mark) && ::kill(pid, SIGKILL) == 0) {
                p.stopped = true;
            }
            return true;
        },
        &pass);
    return pass.stopped;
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
