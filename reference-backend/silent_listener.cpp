/*
 * Runs one poll loop over the listening socket and its clients, so that connecting and sending
 * work but no reply comes. Entry 0 of the poll list is the listener throughout; the entries after
 * it are clients, dropped when they close or fail.
 */
#include "silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zaltor::refbackend {

std::string run_silent_listener(int port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::string("socket: ") + std::strerror(errno);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 64) != 0) {
        // Taken before close(), which may change errno.
        std::string error = std::strerror(errno);
        ::close(listener);
        return "bind 127.0.0.1:" + std::to_string(port) + ": " + error;
    }
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    char discard[4096];
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return std::string("poll: ") + std::strerror(errno);
        // Goes downwards so that an erase shifts only entries already visited, and stops before
        // the listener: with 4 entries it visits 3, 2, 1.
        for (size_t i = fds.size(); i-- > 1;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Unread data would make poll return at once, again and again. Zero means the client
            // closed, a negative value an error.
            if (::read(fds[i].fd, discard, sizeof discard) <= 0) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
            }
        }
        // New clients are added after the loop above, so they are first looked at once poll has
        // filled in their events.
        if (fds[0].revents & POLLIN) {
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) fds.push_back({client, POLLIN, 0});
        }
    }
}

}  // namespace zaltor::refbackend
