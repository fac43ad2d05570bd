// The per-user shell lock on Linux: a listening Unix socket bound to an abstract name that
// carries the user id. The kernel frees the name when the socket's last holder ends, so a
// crashed shell never blocks the next start, and no D-Bus session is needed. A second start
// connects to the same name, checks that the listener runs as the same user, and sends one
// request line; the holder answers once its handler ran.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/os/os_services.h"

namespace zaltor::platform {
namespace {

constexpr char kRequest[] = "bring-to-front\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kReplyLimitMs = 2000;

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// "\0<name>-<uid>": abstract (no file), one name per user.
Address lock_address(const std::string& base) {
    Address a;
    a.addr.sun_family = AF_UNIX;
    std::string name = base + "-" + std::to_string(::getuid());
    name.resize(std::min(name.size(), sizeof a.addr.sun_path - 1));
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// The user id of the process at the other end of a connected socket.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

// Reads until `expected` has arrived whole, the peer closes, or the limit passes.
bool read_exactly(int fd, std::string_view expected, int limit_ms) {
    std::string got;
    while (got.size() < expected.size()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, limit_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == expected;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class Holder {
  public:
    // The listening socket is held; runs the accept loop until released.
    void hold(int listener, std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            wake[0] = wake[1] = -1;
        }
        wake_write_ = wake[1];
        done_ = std::promise<void>();
        finished_ = done_.get_future();
        std::thread(&Holder::serve, this, listener, wake[0], std::move(handler)).detach();
        held_ = true;
    }

    void release() {
        std::unique_lock lock(mutex_);
        if (!held_) return;
        held_ = false;
        if (wake_write_ >= 0) {
            ::close(wake_write_);  // end of file wakes the loop
            wake_write_ = -1;
        }
        lock.unlock();
        finished_.wait();  // the listening socket is closed: the name is free
    }

  private:
    void serve(int listener, int wake_read, const std::function<void()>& handler) {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake_read, POLLIN, 0}};
            const int ready = ::poll(fds, wake_read >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (wake_read >= 0 && fds[1].revents != 0)) break;
            if (!(fds[0].revents & POLLIN)) continue;
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            if (peer_is_same_user(peer) && read_exactly(peer, kRequest, kReplyLimitMs)) {
                if (handler) handler();
                write_all(peer, kAnswer);
            }
            ::close(peer);
        }
        ::close(listener);
        if (wake_read >= 0) ::close(wake_read);
        done_.set_value();
    }

    std::mutex mutex_;
    bool held_ = false;
    int wake_write_ = -1;
    std::promise<void> done_;
    std::future<void> finished_;
};

Holder& holder() {
    static Holder* h = new Holder();  // lives until the process ends (its thread uses it)
    return *h;
}

constexpr char kForeignHolder[] = "the shell lock is held by another user's process";

enum class Asked { running, nobody, foreign };

// Asks the holder of the name to bring its window forward.
Asked ask_holder(const Address& address, std::string& error) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = system_error_text(errno);
        return Asked::nobody;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0) {
        error = system_error_text(errno);
        ::close(fd);
        return Asked::nobody;
    }
    if (!peer_is_same_user(fd)) {
        ::close(fd);
        return Asked::foreign;
    }
    // A holder that does not answer in time is still the running shell.
    (void)(write_all(fd, kRequest) && read_exactly(fd, kAnswer, kReplyLimitMs));
    ::close(fd);
    return Asked::running;
}

}  // namespace

InstanceClaimResult claim_single_instance(std::function<void()> on_bring_to_front,
                                          const std::string& name) {
    const Address address = lock_address(name);
    // A few rounds: the holder may end between a failed bind and the connect.
    std::string last_error;
    for (int round = 0; round < 3; ++round) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return {InstanceClaim::unavailable, system_error_text(errno)};
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0) {
            if (::listen(fd, 8) != 0) {
                const int e = errno;
                ::close(fd);
                return {InstanceClaim::unavailable, system_error_text(e)};
            }
            holder().hold(fd, std::move(on_bring_to_front));
            return {InstanceClaim::first, {}};
        }
        const int e = errno;
        ::close(fd);
        if (e != EADDRINUSE) return {InstanceClaim::unavailable, system_error_text(e)};
        switch (ask_holder(address, last_error)) {
            case Asked::running:
                return {InstanceClaim::already_running, {}};
            case Asked::foreign:
                return {InstanceClaim::unavailable, kForeignHolder};
            case Asked::nobody:
                break;
        }
        ::usleep(50 * 1000);
    }
    return {InstanceClaim::unavailable, last_error};
}

void release_single_instance() {
    holder().release();
}

}  // namespace zaltor::platform
