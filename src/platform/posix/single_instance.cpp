// The per-user shell lock on POSIX systems: a file lock (flock) on "<name>.lock" and a listening
// Unix socket "<name>.sock", both in the user's private runtime folder ($XDG_RUNTIME_DIR, mode 0700
// and the user's own; else a folder "zaltor-<uid>" of the temporary folder, created private
// and checked the same way). Only the user can create files there, so another user can neither
// take the lock first nor answer for it. The kernel frees the file lock when its holder ends,
// so a crashed shell never blocks the next start (its socket file is replaced by the next
// holder), and no D-Bus session is needed. A second start connects to the socket, checks that
// the listener runs as the same user, and sends one request line; the holder answers once its
// handler ran.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/os/os_services.h"
#include "platform/posix/system_facts.h"

namespace zaltor::platform {
namespace {

constexpr char kRequest[] = "bring-to-front\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kReplyLimitMs = 2000;

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// A folder that only this user can create files in: a real folder (not a link), owned by the
// user, that neither the group nor others may write to or enter.
bool is_private_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// The folder of the lock (see above), or the reason there is none.
std::optional<std::string> lock_folder(std::string& error) {
    if (const auto runtime = env_text("XDG_RUNTIME_DIR");
        runtime && runtime->starts_with('/') && is_private_folder(*runtime)) {
        return *runtime;
    }
    const auto tmp = env_text("TMPDIR");
    std::string folder = (tmp && tmp->starts_with('/')) ? *tmp : "/tmp";
    folder += "/zaltor-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = system_error_text(errno);
        return std::nullopt;
    }
    if (!is_private_folder(folder)) {
        error = "the lock folder " + folder + " is not this user's own private folder";
        return std::nullopt;
    }
    return folder;
}

// The socket's address, "<folder>/<name>.sock"; nothing when the path is too long for one.
std::optional<Address> lock_address(const std::string& path) {
    Address a;
    if (path.size() + 1 > sizeof a.addr.sun_path) return std::nullopt;
    a.addr.sun_family = AF_UNIX;
    std::memcpy(a.addr.sun_path, path.data(), path.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

// Whether the process at the other end of a connected socket runs as this user.
bool peer_is_same_user(int fd) {
    const std::optional<uid_t> peer = posix::peer_user(fd);
    return peer && *peer == ::getuid();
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
    // The file lock and the listening socket (file `socket_path`) are held; runs the accept
    // loop until released.
    void hold(int lock_fd, int listener, std::string socket_path, std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        lock_fd_ = lock_fd;
        socket_path_ = std::move(socket_path);
        int wake[2];
        if (posix::open_private_pipe(wake) != 0) {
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
        finished_.wait();  // the listening socket is closed
        // Its file goes while the lock is still held, so a successor's is never removed.
        lock.lock();
        ::unlink(socket_path_.c_str());
        ::close(lock_fd_);
        lock_fd_ = -1;
    }

  private:
    void serve(int listener, int wake_read, const std::function<void()>& handler) {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake_read, POLLIN, 0}};
            const int ready = ::poll(fds, wake_read >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (wake_read >= 0 && fds[1].revents != 0)) break;
            if (!(fds[0].revents & POLLIN)) continue;
            const int peer = posix::accept_private(listener);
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
    int lock_fd_ = -1;
    std::string socket_path_;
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
    const int fd = posix::open_private_socket(AF_UNIX, SOCK_STREAM);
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
    std::string last_error;
    const std::optional<std::string> folder = lock_folder(last_error);
    if (!folder) return {InstanceClaim::unavailable, last_error};
    const std::string base = *folder + "/" + name;
    const std::string socket_path = base + ".sock";
    const std::optional<Address> address = lock_address(socket_path);
    if (!address) return {InstanceClaim::unavailable, "the lock path is too long: " + socket_path};
    const int lock_fd =
        ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd < 0) return {InstanceClaim::unavailable, system_error_text(errno)};

    // A few rounds: the holder may be between its lock and its socket, or end meanwhile.
    for (int round = 0; round < 3; ++round) {
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(socket_path.c_str());  // an ended holder's
            const int fd = posix::open_private_socket(AF_UNIX, SOCK_STREAM);
            if (fd < 0 ||
                ::bind(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length) !=
                    0 ||
                ::listen(fd, 8) != 0) {
                const int e = errno;
                if (fd >= 0) ::close(fd);
                ::close(lock_fd);
                return {InstanceClaim::unavailable, system_error_text(e)};
            }
            holder().hold(lock_fd, fd, socket_path, std::move(on_bring_to_front));
            return {InstanceClaim::first, {}};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int e = errno;
            ::close(lock_fd);
            return {InstanceClaim::unavailable, system_error_text(e)};
        }
        switch (ask_holder(*address, last_error)) {
            case Asked::running:
                ::close(lock_fd);
                return {InstanceClaim::already_running, {}};
            case Asked::foreign:
                ::close(lock_fd);
                return {InstanceClaim::unavailable, kForeignHolder};
            case Asked::nobody:
                break;
        }
        ::usleep(50 * 1000);
    }
    ::close(lock_fd);
    return {InstanceClaim::unavailable, last_error};
}

void release_single_instance() {
    holder().release();
}

}  // namespace zaltor::platform
