// Linux's descriptors closed on exec from their creation, and the user behind a Unix socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {

int open_private_pipe(int fds[2]) {
    return ::pipe2(fds, O_CLOEXEC);
}

int open_private_socket(int domain, int type) {
    return ::socket(domain, type | SOCK_CLOEXEC, 0);
}

int accept_private(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

std::optional<uid_t> peer_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

}  // namespace zaltor::platform::posix
