// The group watchdog: a grandchild of this process, in the child's process group, that blocks on
// a pipe. The kernel closes the pipe's write end when this process ends, whichever way, so the
// watchdog sees end of file and kills the tree's processes that left the group (by the tree's
// mark), then the group.
//
// PR_SET_PDEATHSIG cannot give that promise here: it fires when the *thread* that created the
// child ends, and the backend is started from the supervisor thread, which ends once the main
// window has taken over while the shell keeps running.
#include "platform/posix/group_watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {
namespace {

// Runs in the forked watchdog: only async-signal-safe calls (the shell has several threads).
[[noreturn]] void watch(int read_fd, pid_t pgid, const TreeMark& mark) {
    // Out of the shell's process group (a terminal's Ctrl+C or a signal to the shell's group
    // must not end the watchdog before the shell) and into the child's: as long as the watchdog
    // lives the group is not empty, so its id cannot be given to another process, and the kill
    // below reaches the child's tree and nothing else, even after the child has ended and been
    // reaped. The child is not reaped yet (the shell waits for this process first), so its
    // group exists. Should joining fail, the watchdog does not watch: a kill by id could reach a
    // stranger.
    if (::setpgid(0, pgid) != 0) ::_exit(1);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2}) {
        ::sigaction(sig, &ignore, nullptr);
    }
    sigset_t empty;
    sigemptyset(&empty);
    // The watchdog is a forked child with one thread.
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);  // NOLINT(concurrency-mt-unsafe)
    name_process("zaltor-watchdog");

    // Keep only the pipe, as standard input: no other file (the shell's display connection,
    // its lock, other pipes) stays open because of the watchdog.
    if (read_fd != 0) {
        ::dup2(read_fd, 0);
        ::close(read_fd);
    }
    close_descriptors_from(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);  // becomes 1
    if (null_fd >= 0) ::dup2(null_fd, 2);

    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno != EINTR) break;
    }
    kill_marked_tree(mark);  // first: the group's kill below ends the watchdog too
    ::kill(-pgid, SIGKILL);  // the watchdog too
    ::_exit(0);
}

}  // namespace

int start_group_watchdog(pid_t pgid, const TreeMark& mark) {
    if (pgid <= 1) return -1;
    int fds[2];
    if (open_private_pipe(fds) != 0) return -1;

    // Two forks: the middle process ends at once, so the watchdog is nobody's child here and
    // never needs reaping by the shell.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (middle == 0) {
        ::close(fds[1]);
        const pid_t watchdog = ::fork();
        if (watchdog == 0) watch(fds[0], pgid, mark);
        if (watchdog < 0) ::_exit(1);
        // Set from both sides, so the watchdog is in the group before this process reports.
        if (::setpgid(watchdog, pgid) != 0 && errno != EACCES) {
            ::kill(watchdog, SIGKILL);
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(fds[1]);
        return -1;
    }
    return fds[1];
}

void close_group_watchdog(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace zaltor::platform::posix
