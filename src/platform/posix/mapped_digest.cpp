#include "platform/posix/mapped_digest.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/os_services.h"
#include "platform/posix/bus_error_guard.h"
#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {
namespace {

struct Window {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Asks the system to fill in the window's pages now (reading them from disk if need be), so
// that the hashing thread finds them mapped. A system that cannot (Linux before 5.14) is asked
// to read ahead instead, and the hashing thread takes the page faults.
int populate(const Window& window, bool& can_populate) {
    if (can_populate) {
        const int populated =
            populate_mapping(const_cast<std::uint8_t*>(window.bytes), window.size);
        if (populated == 0) return 0;
        if (populated != EINVAL && populated != ENOSYS) return populated;
        can_populate = false;
    }
    ::madvise(const_cast<std::uint8_t*>(window.bytes), window.size, MADV_WILLNEED);
    return 0;
}

class MappedDigest {
  public:
    MappedDigest(int fd, std::uint64_t size) : fd_(fd), size_(size) {
        windows_.resize(
            static_cast<std::size_t>((size + kMappedWindowBytes - 1) / kMappedWindowBytes));
    }

    // Maps the first window on this thread (a file system that cannot map says so here, before
    // anything is hashed), then starts the helper.
    bool start() {
        const int error = map(0);
        if (error != 0) return false;
        try {
            helper_ = std::thread([this] { map_ahead(); });
        } catch (const std::system_error&) {
            unmap(0);
            return false;
        }
        return true;
    }

    Status hash_all(Sha256& digest) {
        Status outcome = Status::success();
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            Window window;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return mapped_ > i || error_ != 0; });
                if (mapped_ <= i) {
                    outcome = Status::failure(error_text(error_));
                    break;
                }
                window = windows_[i];
            }
            HashCall call{&digest, window};
            if (!run_guarding_bus_errors(window.bytes, window.size, &HashCall::run, &call)) {
                outcome = Status::failure(mapped_file_lost_text);
                break;
            }
            {
                std::lock_guard lock(mutex_);
                hashed_ = i + 1;
            }
            changed_.notify_all();
        }
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        helper_.join();
        return outcome;
    }

  private:
    struct HashCall {
        Sha256* digest = nullptr;
        Window window;
        static void run(void* self) {
            auto* call = static_cast<HashCall*>(self);
            call->digest->update(std::span(call->window.bytes, call->window.size));
        }
    };

    static std::string error_text(int error) {
        // EFAULT: a page past the file's end, where touching it would have raised SIGBUS.
        return error == EFAULT ? mapped_file_lost_text : system_error_text(error);
    }

    // Maps window `i` and fills in its pages; 0 or the error number.
    int map(std::size_t i) {
        const std::uint64_t offset = static_cast<std::uint64_t>(i) * kMappedWindowBytes;
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMappedWindowBytes, size_ - offset));
        void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
        if (bytes == MAP_FAILED) return errno;
        Window window{static_cast<const std::uint8_t*>(bytes), size};
        const int error = populate(window, can_populate_);
        if (error != 0) {
            ::munmap(bytes, size);
            return error;
        }
        std::lock_guard lock(mutex_);
        windows_[i] = window;
        mapped_ = i + 1;
        return 0;
    }

    void unmap(std::size_t i) {
        ::munmap(const_cast<std::uint8_t*>(windows_[i].bytes), windows_[i].size);
    }

    // The helper: keeps up to kMappedWindows windows mapped ahead of the hashing, and unmaps
    // the ones hashed, until the hashing is finished.
    void map_ahead() {
        std::size_t next = 1;  // windows [0, next) are mapped
        std::size_t unmapped = 0;
        bool failed = false;
        for (;;) {
            std::size_t hashed = 0;
            bool finished = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return finished_ || hashed_ > unmapped ||
                           (!failed && next < windows_.size() && next < hashed_ + kMappedWindows);
                });
                hashed = hashed_;
                finished = finished_;
            }
            for (; unmapped < hashed; ++unmapped) unmap(unmapped);
            if (finished) break;
            if (failed || next >= windows_.size() || next >= hashed + kMappedWindows) continue;
            const int error = map(next);
            if (error == 0) {
                ++next;
            } else {
                failed = true;
                std::lock_guard lock(mutex_);
                error_ = error;
            }
            changed_.notify_all();
        }
        for (; unmapped < next; ++unmapped) unmap(unmapped);
    }

    int fd_;
    std::uint64_t size_;
    bool can_populate_ = true;  // the helper's, once the first window is mapped
    std::vector<Window> windows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t mapped_ = 0;  // windows [0, mapped_) are mapped
    std::size_t hashed_ = 0;  // windows [0, hashed_) are hashed
    int error_ = 0;           // why window mapped_ could not be mapped
    bool finished_ = false;   // the hashing thread is done with every window
    std::thread helper_;
};

// Reads what follows `offset` to the end of the file, as a reader would: bytes written after
// the file's size was taken.
Status digest_tail(int fd, std::uint64_t offset, Sha256& digest) {
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::failure(system_error_text(errno));
        }
        digest.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
        offset += static_cast<std::uint64_t>(n);
    }
    ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    return Status::success();
}

}  // namespace

std::optional<Status> digest_mapped(int fd, Sha256& digest) {
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    if (::lseek(fd, 0, SEEK_CUR) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    if (size < kMappedWindowBytes) return std::nullopt;

    MappedDigest mapped(fd, size);
    if (!mapped.start()) return std::nullopt;
    Status hashed = mapped.hash_all(digest);
    if (!hashed) return hashed;
    return digest_tail(fd, size, digest);
}

}  // namespace zaltor::platform::posix
