/*
 * Gives tests facts about the running POSIX system and a way to spoil standard output. The
 * questions are answered by direct system calls, apart from the error text, which comes from the
 * platform layer. UnusableStdout works on descriptor 1: its constructor keeps a duplicate, close()
 * or broken_pipe() replaces the descriptor, and the destructor puts the duplicate back.
 */
#include "support/platform_facts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "platform/platform.h"

namespace zaltor::testing {

std::string system_error_for(SystemFault fault) {
    switch (fault) {
        // Both faults give ENOENT, since POSIX reports a missing file and a missing folder on the
        // path alike.
        case SystemFault::missing_file:
        case SystemFault::missing_folder:
            return platform::os_platform().environment.system_error_text(ENOENT);
    }
    return {};
}

bool has_fifos() {
    return true;
}

bool make_fifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

std::filesystem::path special_file_in(const std::filesystem::path& dir) {
    const std::filesystem::path fifo = dir / "special-fifo";
    if (!make_fifo(fifo)) throw std::runtime_error("mkfifo failed");
    return fifo;
}

std::filesystem::path running_executable() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

bool permissions_stop_reading() {
    // The effective user counts here, because root reads files whatever their permission bits say.
    return ::geteuid() != 0;
}

int closed_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the zero-initialised struct, so bind picks a free one and
    // getsockname writes it back into addr.
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct UnusableStdout::Saved {
    int fd = -1;
    void (*sigpipe)(int) = SIG_DFL;
};

UnusableStdout::UnusableStdout() : saved_(std::make_unique<Saved>()) {
    std::fflush(stdout);
    saved_->fd = ::dup(STDOUT_FILENO);
    if (saved_->fd < 0) throw std::runtime_error("dup failed");
    // With SIGPIPE ignored, a write to the broken pipe fails with EPIPE instead of ending the test
    // program.
    saved_->sigpipe = std::signal(SIGPIPE, SIG_IGN);  // as the application sets it
}

UnusableStdout::~UnusableStdout() {
    std::fflush(stdout);
    ::dup2(saved_->fd, STDOUT_FILENO);
    ::close(saved_->fd);
    // Restored last, so the flush above cannot raise a fatal SIGPIPE while the pipe is still in
    // place.
    std::signal(SIGPIPE, saved_->sigpipe);
}

void UnusableStdout::close() {
    ::close(STDOUT_FILENO);
}

void UnusableStdout::broken_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
}

}  // namespace zaltor::testing
