// Hashing a file through its mapping: the digest matches the copying reader's at window
// boundaries, bytes added while hashing are hashed, and a file shortened under the mapping is an
// error instead of a SIGBUS that ends the process. (The suite runs a helper thread: "Threads".)
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/os/os_services.h"
#include "platform/posix/bus_error_guard.h"
#include "platform/posix/mapped_digest.h"
#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using zaltor::platform::Sha256;
using zaltor::platform::posix::kMappedWindowBytes;

std::string hex(const std::array<std::uint8_t, 32>& d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string digest_of(const std::string& bytes) {
    auto d = zaltor::platform::new_sha256();
    d->update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return hex(d->finish());
}

std::string patterned(std::size_t size) {
    std::string s(size, '\0');
    unsigned state = 7;
    for (char& c : s) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    return s;
}

// The system's digest, with something done to the file when the first bytes reach it.
class HookedSha256 final : public Sha256 {
  public:
    explicit HookedSha256(std::function<void()> on_first) : on_first_(std::move(on_first)) {}
    void update(std::span<const std::uint8_t> bytes) override {
        if (on_first_) std::exchange(on_first_, nullptr)();
        inner_->update(bytes);
    }
    std::array<std::uint8_t, 32> finish() override { return inner_->finish(); }

  private:
    std::unique_ptr<Sha256> inner_ = zaltor::platform::new_sha256();
    std::function<void()> on_first_;
};

struct Hashed {
    std::optional<zaltor::Status> status;
    std::string digest;
};

Hashed hash_mapped(const fs::path& file, std::function<void()> on_first = nullptr) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    HookedSha256 digest(std::move(on_first));
    Hashed out{zaltor::platform::posix::digest_mapped(fd, digest), {}};
    if (out.status && *out.status) out.digest = hex(digest.finish());
    ::close(fd);
    return out;
}

TEST(MappedDigestThreads, MatchesTheBytesAtEverySizeAroundTheWindows) {
    zaltor::testing::TempDir dir;
    // Below one window the copying reader is the better way: nothing is mapped.
    const std::size_t sizes[] = {kMappedWindowBytes, kMappedWindowBytes + 1,
                                 9 * kMappedWindowBytes - 1, 9 * kMappedWindowBytes + 4097};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = patterned(size);
        std::ofstream(dir.path() / "f", std::ios::binary | std::ios::trunc) << bytes;
        const Hashed got = hash_mapped(dir.path() / "f");
        ASSERT_TRUE(got.status.has_value());
        ASSERT_TRUE(*got.status) << got.status->error();
        EXPECT_EQ(got.digest, digest_of(bytes));
    }
    std::ofstream(dir.path() / "small", std::ios::binary) << patterned(kMappedWindowBytes - 1);
    EXPECT_FALSE(hash_mapped(dir.path() / "small").status.has_value());
}

TEST(MappedDigestThreads, BytesAppendedWhileHashingAreHashed) {
    zaltor::testing::TempDir dir;
    const fs::path file = dir.path() / "growing";
    const std::string bytes = patterned(3 * kMappedWindowBytes);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string added(70000, 'x');
    const Hashed got =
        hash_mapped(file, [&] { std::ofstream(file, std::ios::binary | std::ios::app) << added; });
    ASSERT_TRUE(got.status && *got.status);
    EXPECT_EQ(got.digest, digest_of(bytes + added));
}

TEST(MappedDigestThreads, AFileShortenedUnderTheMappingIsAnErrorNotACrash) {
    zaltor::testing::TempDir dir;
    const fs::path file = dir.path() / "shrinking";
    std::ofstream(file, std::ios::binary) << patterned(8 * kMappedWindowBytes);
    // The first window is mapped and its pages filled in when the file is cut to one page: its
    // hashing touches pages that no longer exist.
    const Hashed got = hash_mapped(file, [&] { fs::resize_file(file, 4096); });
    ASSERT_TRUE(got.status.has_value());
    ASSERT_FALSE(*got.status);
    EXPECT_EQ(got.status->error(), zaltor::platform::posix::mapped_file_lost_text);

    // The guard is gone with the call: the same file hashes again once whole.
    const std::string bytes = patterned(2 * kMappedWindowBytes + 5);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const Hashed again = hash_mapped(file);
    ASSERT_TRUE(again.status && *again.status);
    EXPECT_EQ(again.digest, digest_of(bytes));
}

// Whoever handled SIGBUS before the guard (in the shell: the JavaScript engine) still gets the
// faults that are not the guard's.
sigjmp_buf earlier_handler_resume;
volatile sig_atomic_t earlier_handler_calls = 0;

void earlier_handler(int, siginfo_t*, void*) {
    earlier_handler_calls = earlier_handler_calls + 1;
    siglongjmp(earlier_handler_resume, 1);
}

// Installs a handler, lets the guard go in front of it, then faults outside any guarded range;
// 0 when that handler took the fault. Runs in a child process: the handlers stay there.
int fault_outside_the_guard(const fs::path& file) {
    std::ofstream(file, std::ios::binary) << std::string(4096, 'p');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    auto* page =
        static_cast<volatile const char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    ::close(fd);
    if (page == MAP_FAILED) return 3;
    struct sigaction mine {};
    mine.sa_sigaction = earlier_handler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    if (::sigaction(SIGBUS, &mine, nullptr) != 0) return 4;
    // The guard's handler goes in front on its first call, keeping this one behind it.
    char byte = 0;
    const bool ran = zaltor::platform::posix::run_guarding_bus_errors(
        &byte, 1, [](void* b) { *static_cast<char*>(b) = 1; }, &byte);
    if (!ran || byte != 1) return 5;
    fs::resize_file(file, 0);
    if (sigsetjmp(earlier_handler_resume, 1) == 0) {
        (void)page[0];  // past the end of the file now: SIGBUS, outside any guarded range
        return 6;
    }
    return earlier_handler_calls == 1 ? 0 : 7;
}

TEST(MappedDigestThreads, AFaultOutsideTheGuardedRangeReachesTheHandlerInstalledBefore) {
    zaltor::testing::TempDir dir;
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::_Exit(fault_outside_the_guard(dir.path() / "page"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
