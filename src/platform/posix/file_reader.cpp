/*
 * Opens a file and wraps its descriptor in a reader that closes it on destruction; plain reads and
 * mapped hashing share the descriptor's offset, so hashing by mapping is declined once bytes have
 * been read.
 */
#include "platform/os/os_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/mapped_digest.h"

namespace zaltor::platform {
namespace {

class PosixFileReader final : public FileReader {
  public:
    explicit PosixFileReader(int fd) : fd_(fd) {}
    ~PosixFileReader() override { ::close(fd_); }
    PosixFileReader(const PosixFileReader&) = delete;
    PosixFileReader& operator=(const PosixFileReader&) = delete;

    Result<std::size_t> read(std::span<std::uint8_t> into) override {
        for (;;) {
            const ssize_t n = ::read(fd_, into.data(), into.size());
            // Zero means end of file, or an empty span; a positive count may be smaller than the
            // span.
            if (n >= 0) return Result<std::size_t>::success(static_cast<std::size_t>(n));
            if (errno != EINTR) return Result<std::size_t>::failure(system_error_text(errno));
        }
    }

    std::optional<Status> digest_rest(Sha256& digest) override {
        // An empty result leaves digest and offset untouched, so the file can still be hashed
        // through read().
        return posix::digest_mapped(fd_, digest);
    }

  private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<FileReader>> open_for_reading(const std::filesystem::path& path) {
    using R = Result<std::unique_ptr<FileReader>>;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return R::failure(system_error_text(errno));
    return R::success(std::make_unique<PosixFileReader>(fd));
}

}  // namespace zaltor::platform
