#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/env.h"

namespace zaltor::platform {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the outcome (a deferred write error shows here).
    int close_now() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

Status system_failure(int error_number) {
    return Status::failure(system_error_text(error_number));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name for the temporary file beside the target that no other writer of this process or
// another one picks at the same time.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    // Built piecewise: GCC 12 at -O3 warns falsely (-Wrestrict) on one long concatenation.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using R = Result<std::string>;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return R::failure(system_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return R::failure(system_error_text(errno));
    if (!S_ISREG(st.st_mode)) return R::failure("not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return R::failure("file too large (more than " + std::to_string(max_bytes) + " bytes)");
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 16384> buffer{};
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return R::failure(system_error_text(errno));
        }
        if (n == 0) break;
        data.append(buffer.data(), static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (data.size() > max_bytes) {
            return R::failure("file too large (more than " + std::to_string(max_bytes) + " bytes)");
        }
    }
    return R::success(std::move(data));
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temp = temporary_sibling(path);
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return system_failure(errno);
    // The new file keeps the permissions of the one it replaces.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        (void)::fchmod(fd.get(), existing.st_mode & 07777);
    }
    int error_number = 0;
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) error_number = errno;
    if (fd.close_now() != 0 && error_number == 0) error_number = errno;
    if (error_number == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error_number = errno;
    if (error_number != 0) {
        ::unlink(temp.c_str());
        return system_failure(error_number);
    }
    return Status::success();
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) return system_failure(errno);
    ssize_t n;
    do {
        n = ::write(fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return system_failure(errno);
    if (static_cast<std::size_t>(n) != bytes.size()) return Status::failure("short write");
    return Status::success();
}

Status create_empty_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return system_failure(errno);
    return Status::success();
}

}  // namespace zaltor::platform
