// The shell's hold on a loopback address of a port: a TCP socket bound there, never listening.
// No address sharing is asked for (no SO_REUSEADDR or SO_REUSEPORT), so while it is held no
// other socket can bind the address or its family's wildcard address on the port.
#include "platform/port_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_facts.h"

namespace zaltor::platform {
namespace {

class BoundSocket final : public PortReservation {
  public:
    explicit BoundSocket(int fd) : fd_(fd) {}
    ~BoundSocket() override { ::close(fd_); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

  private:
    int fd_;
};

ReserveOutcome outcome_of(int error_number) {
    return error_number == EADDRINUSE || error_number == EACCES ? ReserveOutcome::in_use
                                                                : ReserveOutcome::unavailable;
}

}  // namespace

PortReserve reserve_loopback_port(int port, IpFamily family) {
    if (port <= 0 || port > 0xFFFF) return {};
    const int domain = family == IpFamily::v6 ? AF_INET6 : AF_INET;
    const int fd = posix::open_private_socket(domain, SOCK_STREAM);
    if (fd < 0) return {};
    int rc = -1;
    if (family == IpFamily::v6) {
        const int only = 1;  // [::1] only: the IPv4 side is the backend's
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) {
            ::close(fd);
            return {};
        }
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (rc != 0) {
        const int e = errno;
        ::close(fd);
        return {.outcome = outcome_of(e), .socket = nullptr};
    }
    return {.outcome = ReserveOutcome::reserved, .socket = std::make_unique<BoundSocket>(fd)};
}

}  // namespace zaltor::platform
