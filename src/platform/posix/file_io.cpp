#include "platform/os/os_services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/posix/system_facts.h"
#include "platform/util/in_place_write.h"
#include "platform/util/temporary_name.h"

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
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

bool write_all_at(int fd, std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Removes temporary files that an interrupted write of `path` left beside it: only names of
// our own pattern for this very file, only when the process that wrote them is gone.
void remove_leftover_temporaries(const std::filesystem::path& path) {
    for (const LeftoverTemporary& left : leftover_temporaries(path, INT32_MAX)) {
        const auto owner = static_cast<pid_t>(left.owner);
        if (owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno == EPERM) continue;  // writing
        struct stat st {};
        if (::lstat(left.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlink(left.path.c_str());
    }
}

// Where a write of `path` lands: the final target when `path` is a symbolic link (so that the
// link keeps pointing at the new content), else `path` itself.
std::filesystem::path write_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

bool has_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

// The outcome of writing beside `path` and renaming over it. Not attempted (when `optional`)
// if the folder refuses the temporary file, the replaced file's owner, group and mode do not
// carry over to it exactly, or it gets extended attributes of its own (a folder's default
// access list); a rename would then change the file.
struct BesideOutcome {
    bool attempted = true;
    Status outcome = Status::success();
};

BesideOutcome write_beside(const std::filesystem::path& path, std::string_view bytes,
                           const struct stat* existing, bool optional) {
    const std::filesystem::path temp =
        temporary_sibling(path, static_cast<std::uint64_t>(::getpid()));
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return {!optional, system_failure(errno)};
    // The new file takes the permissions and, where the system allows it, the owner of the one
    // it replaces.
    if (existing) {
        (void)::fchown(fd.get(), existing->st_uid, existing->st_gid);
        (void)::fchmod(fd.get(), existing->st_mode & 07777);
        struct stat made {};
        if (optional && (::fstat(fd.get(), &made) != 0 || made.st_uid != existing->st_uid ||
                         made.st_gid != existing->st_gid ||
                         (made.st_mode & 07777) != (existing->st_mode & 07777) ||
                         posix::has_extended_attributes(fd.get()))) {
            ::unlink(temp.c_str());
            return {false, Status::success()};
        }
    }
    int error_number = 0;
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) error_number = errno;
    if (fd.close_now() != 0 && error_number == 0) error_number = errno;
    if (error_number == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error_number = errno;
    if (error_number != 0) {
        ::unlink(temp.c_str());
        return {true, system_failure(error_number)};
    }
    return {true, Status::success()};
}

// Opens `path` for reading when it is a regular file; `st` gets its facts. Never waits: a
// FIFO, device or folder is refused ("not a regular file") without blocking.
Status open_regular(const std::filesystem::path& path, FileDescriptor& fd, struct stat& st) {
    if (has_nul(path)) return Status::failure(nul_in_path_text);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
    fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return system_failure(errno);
    if (::fstat(fd.get(), &st) != 0) return system_failure(errno);
    if (!S_ISREG(st.st_mode)) return Status::failure("not a regular file");
    return Status::success();
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using R = Result<std::string>;
    FileDescriptor fd(-1);
    struct stat st {};
    if (auto opened = open_regular(path, fd, st); !opened) return R::failure(opened.error());
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return R::failure("file too large (more than " + std::to_string(max_bytes) + " bytes)");
    }
    // Read straight into a buffer of the file's size: no copies, no growth.
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    char probe[16384];
    for (;;) {
        // Once the buffer is full, the file may still have grown: read on in small pieces.
        const bool full = filled == data.size();
        char* into = full ? probe : data.data() + filled;
        ssize_t n = ::read(fd.get(), into, full ? sizeof probe : data.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return R::failure(system_error_text(errno));
        }
        if (n == 0) break;
        if (full) {
            data.append(probe, static_cast<std::size_t>(n));
            if (data.size() > max_bytes) {
                return R::failure("file too large (more than " + std::to_string(max_bytes) +
                                  " bytes)");
            }
        }
        filled += static_cast<std::size_t>(n);
    }
    data.resize(filled);  // the file may also have shrunk
    return R::success(std::move(data));
}

Status read_regular_file_in_pieces(const std::filesystem::path& path, const PieceTaker& take) {
    FileDescriptor fd(-1);
    struct stat st {};
    if (auto opened = open_regular(path, fd, st); !opened) return opened;
    const auto buffer = std::make_unique<char[]>(file_piece_bytes);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.get(), file_piece_bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno);
        }
        if (n == 0 || !take(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) break;
    }
    return Status::success();
}

Status write_file_atomically(const std::filesystem::path& requested, std::string_view bytes) {
    const std::filesystem::path& path = requested;  // written as named: a link is not followed
    if (has_nul(path)) return Status::failure(nul_in_path_text);
    // Only a regular file is replaced: a folder keeps the system's reason, and a FIFO or device
    // is never opened (opening a FIFO would wait for a reader). A link is not looked through:
    // the rename below replaces the link itself.
    struct stat existing {};
    const bool exists = ::lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode);
    if (exists && S_ISDIR(existing.st_mode)) return system_failure(EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) return Status::failure("not a regular file");
    remove_leftover_temporaries(path);
    return write_beside(path, bytes, exists ? &existing : nullptr, false).outcome;
}

Status replace_content(const std::filesystem::path& requested, std::string_view bytes) {
    if (has_nul(requested)) return Status::failure(nul_in_path_text);
    const std::filesystem::path path = write_target(requested);
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        // A new file: written beside and renamed into place, so that a full disk leaves nothing.
        remove_leftover_temporaries(path);
        return write_beside(path, bytes, nullptr, false).outcome;
    }
    if (S_ISDIR(existing.st_mode)) return system_failure(EISDIR);
    if (!S_ISREG(existing.st_mode)) return Status::failure("not a regular file");
    remove_leftover_temporaries(path);
    // Opened for writing as an in-place write opens it: a file the writer may not write (its
    // mode, an access list, a read-only or immutable mount) is refused with the system's reason.
    // O_NONBLOCK: a FIFO put in its place meanwhile is refused below, never waited on.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return system_failure(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return system_failure(errno);
    if (!S_ISREG(st.st_mode)) return Status::failure("not a regular file");
    const ExistingFile facts{
        .links = static_cast<std::uint64_t>(st.st_nlink),
        .owned_by_writer = st.st_uid == ::geteuid(),
        .has_extended_attributes = posix::has_extended_attributes(fd.get()),
    };
    if (rename_keeps(facts)) {
        // The folder may still refuse the new file, or its group or mode may not carry over:
        // then the file is written in place.
        if (auto beside = write_beside(path, bytes, &st, true); beside.attempted) {
            return beside.outcome;
        }
    }
    const int f = fd.get();
    const InPlaceFile file{
        .reserve =
            [f](std::uint64_t size) {
                if (size == 0) return Status::success();
                const int rc = posix::reserve_file_room(f, static_cast<off_t>(size));
                // A file system that cannot reserve room: the tail is written first instead.
                if (rc == 0 || rc == EOPNOTSUPP || rc == EINVAL) return Status::success();
                return system_failure(rc);
            },
        .write_at =
            [f](std::uint64_t offset, std::string_view part) {
                return write_all_at(f, offset, part) ? Status::success() : system_failure(errno);
            },
        .set_size =
            [f](std::uint64_t size) {
                return ::ftruncate(f, static_cast<off_t>(size)) == 0 ? Status::success()
                                                                     : system_failure(errno);
            },
        .flush = [f] { return ::fsync(f) == 0 ? Status::success() : system_failure(errno); },
    };
    if (auto written = overwrite_in_place(file, static_cast<std::uint64_t>(st.st_size), bytes);
        !written) {
        return written;
    }
    if (fd.close_now() != 0) return system_failure(errno);
    return Status::success();
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) return system_failure(errno);
    ssize_t n = 0;
    do {
        n = ::write(fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return system_failure(errno);
    if (static_cast<std::size_t>(n) != bytes.size()) return Status::failure("short write");
    return Status::success();
}

Status create_empty_file(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO planted there is not waited on.
    FileDescriptor fd(::open(
        path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
    if (fd.get() < 0) return system_failure(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return system_failure(errno);
    if (!S_ISREG(st.st_mode)) return Status::failure("not a regular file");
    if (::ftruncate(fd.get(), 0) != 0) return system_failure(errno);
    return Status::success();
}

namespace {

// "<folder>: …", the reason a folder is not the user's own.
Status not_own(const std::filesystem::path& folder) {
    return Status::failure(folder.string() +
                           " : ce dossier n'appartient pas à l'utilisateur ou d'autres peuvent y "
                           "écrire");
}

// Writable by others, or by a group that is not the user's own.
bool others_may_write(const struct stat& st) {
    return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getgid());
}

}  // namespace

Status make_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative) {
    if (has_nul(base) || has_nul(relative)) return Status::failure(nul_in_path_text);
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0) {
        // A base that does not exist yet is the user's to make (a fresh account's data folder).
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        if (ec) return system_failure(ec.value());
        if (::stat(base.c_str(), &st) != 0) return system_failure(errno);
    }
    if (!S_ISDIR(st.st_mode)) return system_failure(ENOTDIR);
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    if ((st.st_uid != ::getuid() && st.st_uid != 0) || (others_may_write(st) && !sticky)) {
        return not_own(base);
    }
    std::filesystem::path folder = base;
    for (const std::filesystem::path& part : relative) {
        if (part.empty() || part == ".") continue;
        folder /= part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_failure(errno);
        // Followed: a link the user made to a folder of the user's own is that folder.
        if (::stat(folder.c_str(), &st) != 0) return system_failure(errno);
        if (!S_ISDIR(st.st_mode)) return system_failure(ENOTDIR);
        if (st.st_uid != ::getuid() || others_may_write(st)) return not_own(folder);
    }
    return Status::success();
}

}  // namespace zaltor::platform
