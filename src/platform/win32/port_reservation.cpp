// The shell's hold on a loopback address of a port, on Windows: a TCP socket bound there with
// exclusive use of the address, never listening, so no other socket (of any user) can bind
// the address or its family's wildcard address on the port while it is held.
#include "platform/port_owner.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zaltor::platform {
namespace {

class BoundSocket final : public PortReservation {
  public:
    explicit BoundSocket(SOCKET s) : socket_(s) {}
    ~BoundSocket() override {
        ::closesocket(socket_);
        ::WSACleanup();
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

  private:
    SOCKET socket_;
};

}  // namespace

PortReserve reserve_loopback_port(int port, IpFamily family) {
    if (port <= 0 || port > 0xFFFF) return {};
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    const int domain = family == IpFamily::v6 ? AF_INET6 : AF_INET;
    const SOCKET s =
        ::WSASocketW(domain, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    const auto give_up = [&](ReserveOutcome outcome) {
        if (s != INVALID_SOCKET) ::closesocket(s);
        ::WSACleanup();
        return PortReserve{.outcome = outcome, .socket = nullptr};
    };
    if (s == INVALID_SOCKET) return give_up(ReserveOutcome::unavailable);
    BOOL exclusive = TRUE;
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0) {
        return give_up(ReserveOutcome::unavailable);
    }
    int rc = SOCKET_ERROR;
    if (family == IpFamily::v6) {
        DWORD only = 1;  // [::1] only: the IPv4 side is the backend's
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                     sizeof only);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = ::htons(static_cast<u_short>(port));
        address.sin6_addr = in6addr_loopback;
        rc = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        rc = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (rc != 0) {
        const int e = ::WSAGetLastError();
        return give_up(e == WSAEADDRINUSE || e == WSAEACCES ? ReserveOutcome::in_use
                                                            : ReserveOutcome::unavailable);
    }
    return {.outcome = ReserveOutcome::reserved, .socket = std::make_unique<BoundSocket>(s)};
}

}  // namespace zaltor::platform
