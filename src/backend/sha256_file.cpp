#include "backend/sha256_file.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_reader.h"

namespace zaltor {
namespace {

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// A counting semaphore on a mutex and a condition variable. std::counting_semaphore is not
// used: on targets without futexes (MinGW-w64's libstdc++ 12) its waits can miss a release and
// sleep for ever.
class Semaphore {
  public:
    explicit Semaphore(std::size_t count) : count_(count) {}
    void acquire() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return count_ > 0; });
        --count_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        available_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::size_t count_;
};

// Reading and hashing overlap: a reader thread fills a small ring of buffers while the calling
// thread hashes the ones already filled. The ring bounds the memory whatever the file's size.
constexpr std::size_t kRingSlots = 4;

struct Slot {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kHashBufferSize, 0);
    std::size_t size = 0;  // 0: the end of the file, or the read failed
    std::string error;     // the read's error text
};

class HashPipeline {
  public:
    explicit HashPipeline(platform::FileReader& file) : file_(file) {}

    Result<std::string> run(platform::Sha256& digest) {
        std::thread reader;
        try {
            reader = std::thread([this] { read_all(); });
        } catch (const std::system_error&) {
            return in_turns(digest);  // no thread to spare
        }
        Result<std::string> outcome = hash_all(digest);
        reader.join();
        return outcome;
    }

  private:
    // Reads and hashes one buffer after the other on the calling thread.
    Result<std::string> in_turns(platform::Sha256& digest) {
        Slot& slot = ring_[0];
        for (;;) {
            const Result<std::size_t> got = file_.read(slot.bytes);
            if (!got) return Result<std::string>::failure(got.error());
            if (got.value() == 0) return Result<std::string>::success(to_hex(digest.finish()));
            digest.update(std::span(slot.bytes.data(), got.value()));
        }
    }

    // Fills slots in ring order until the end of the file or an error, which ends the stream.
    void read_all() {
        for (std::size_t n = 0;; ++n) {
            free_.acquire();
            Slot& slot = ring_[n % kRingSlots];
            const Result<std::size_t> got = file_.read(slot.bytes);
            slot.size = got ? got.value() : 0;
            slot.error = got ? std::string() : got.error();
            filled_.release();
            if (slot.size == 0) return;
        }
    }

    Result<std::string> hash_all(platform::Sha256& digest) {
        for (std::size_t n = 0;; ++n) {
            filled_.acquire();
            Slot& slot = ring_[n % kRingSlots];
            if (slot.size == 0) {
                if (!slot.error.empty()) return Result<std::string>::failure(slot.error);
                return Result<std::string>::success(to_hex(digest.finish()));
            }
            digest.update(std::span(slot.bytes.data(), slot.size));
            free_.release();
        }
    }

    platform::FileReader& file_;
    std::array<Slot, kRingSlots> ring_;
    Semaphore free_{kRingSlots};
    Semaphore filled_{0};
};

}  // namespace

Result<std::string> sha256_file(const platform::Platform& platform,
                                const std::filesystem::path& path) {
    using R = Result<std::string>;
    auto file = platform.files.open_for_reading(path);
    if (!file) return R::failure("[Integrity] Ouverture binaire : " + file.error());

    const std::unique_ptr<platform::Sha256> digest = platform.sha256();
    // Straight from the system's file cache where the platform can; else copied through the
    // reading ring.
    if (std::optional<Status> mapped = file.value()->digest_rest(*digest)) {
        if (!*mapped) return R::failure("[Integrity] Lecture binaire : " + mapped->error());
        return R::success(to_hex(digest->finish()));
    }
    HashPipeline pipeline(*file.value());
    Result<std::string> hashed = pipeline.run(*digest);
    if (!hashed) return R::failure("[Integrity] Lecture binaire : " + hashed.error());
    return hashed;
}

}  // namespace zaltor
