// What the system's own folder supplies to the POSIX code (platform/posix/system_facts.h), on
// this system.
#include "platform/posix/system_facts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/temp_env.h"

namespace {

namespace posix = zaltor::platform::posix;
using zaltor::testing::TempDir;

bool closed_on_exec(int fd) {
    // A descriptor that is not open gives -1, which has all bits set; without the test for >= 0 it
    // would pass as closed on exec.
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// A listening Unix socket in `folder`, with a connection waiting on it; both closed on exec
// or not, as they come.
struct Listening {
    // -1 marks a descriptor not made yet, so the destructor can run after an assertion that leaves
    // the test early.
    int listener = -1;
    int client = -1;
    ~Listening() {
        if (client >= 0) ::close(client);
        if (listener >= 0) ::close(listener);
    }
};

TEST(SystemFacts, EveryDescriptorItMakesIsClosedOnExec) {
    TempDir dir;
    const std::string path = (dir.path() / "s.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes size + 1 bytes with the final NUL. A long
    // temporary folder fails here instead of writing past sun_path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Listening l;
    l.listener = posix::open_private_socket(AF_UNIX, SOCK_STREAM);
    ASSERT_GE(l.listener, 0) << std::strerror(errno);
    ASSERT_EQ(::bind(l.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(l.listener, 1), 0);
    // Made by the plain call, so it is left out of the checks. The connection completes in the
    // listener's queue before anyone accepts it, which lets one thread play both sides.
    l.client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(l.client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(posix::open_private_pipe(pipe_ends), 0) << std::strerror(errno);
    const int accepted = posix::accept_private(l.listener);
    ASSERT_GE(accepted, 0) << std::strerror(errno);
    const std::pair<const char*, int> made[] = {
        {"a pipe's read end", pipe_ends[0]},
        {"a pipe's write end", pipe_ends[1]},
        {"a socket", l.listener},
        {"an accepted connection", accepted},
    };
    for (const auto& [what, fd] : made) {
        EXPECT_TRUE(closed_on_exec(fd)) << what;
        EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << what << " blocks as the call's does";
    }
    // A pipe carries from its write end to its read end.
    ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
    char got = 0;
    EXPECT_EQ(::read(pipe_ends[0], &got, 1), 1);
    EXPECT_EQ(got, 'x');
    for (int fd : {pipe_ends[0], pipe_ends[1], accepted}) ::close(fd);
}

TEST(SystemFacts, ThePeerOfAUnixSocketIsThisUserAndAPipeHasNone) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends were made by this process, so the peer's user is its own.
    EXPECT_EQ(posix::peer_user(pair[0]), ::getuid());
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_EQ(posix::peer_user(pipe_ends[0]), std::nullopt);
    for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

TEST(SystemFacts, RoomIsReservedAndMappedPagesReadInOrTheCallerToldItCannot) {
    TempDir dir;
    const std::string path = (dir.path() / "room").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The result is an error number, not -1 with errno: 0 means the room is reserved, EOPNOTSUPP
    // or EINVAL that the file system cannot do it.
    const int reserved = posix::reserve_file_room(fd, 1 << 20);
    if (reserved == 0) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, 1 << 20);
        // st_blocks counts units of 512 bytes, so 1 MiB needs at least 2048. A sparse file would
        // have the right size but fewer blocks.
        EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 1 << 20);
    } else {
        EXPECT_TRUE(reserved == EOPNOTSUPP || reserved == EINVAL) << std::strerror(reserved);
    }
    EXPECT_EQ(posix::reserve_file_room(-1, 4096), EBADF);

    const std::size_t size = 1 << 16;
    // Sets the file to exactly 65536 bytes whether or not room was reserved, so every mapped page
    // has file content behind it.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const int populated = posix::populate_mapping(mapped, size);
    EXPECT_TRUE(populated == 0 || populated == ENOSYS || populated == EINVAL)
        << std::strerror(populated);
    ASSERT_EQ(::munmap(mapped, size), 0);
    // Checked only where populating works; elsewhere the call would give its "cannot" answer
    // again.
    if (populated == 0) {
        // Pages no longer mapped are an error of their own, not "cannot".
        const int gone = posix::populate_mapping(mapped, size);
        EXPECT_NE(gone, 0);
        EXPECT_NE(gone, ENOSYS);
        EXPECT_NE(gone, EINVAL);
    }
    ::close(fd);
}

// A child of the test's own that waits with `entry` as its whole environment.
pid_t start_waiting_child(const char* entry) {
    // The child sleeps 30 seconds at most, so it ends by itself if the test stops before killing
    // it. The casts are needed because execve takes pointers to non-const characters, though it
    // leaves the text alone.
    const pid_t child = ::fork();
    if (child == 0) {
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        char* const envp[] = {const_cast<char*>(entry), nullptr};
        ::execve("/bin/sleep", argv, envp);
        ::_exit(127);
    }
    // A failed fork comes back as -1, which the caller must rule out before using the pid.
    return child;
}

std::string environment_of(pid_t pid, bool& read) {
    std::string seen;
    // The callback captures nothing, so the string travels through the context pointer. It
    // appends, so the bytes may come in several pieces.
    read = posix::read_process_environment(
        pid,
        [](const char* bytes, std::size_t n, void* context) {
            static_cast<std::string*>(context)->append(bytes, n);
            return true;
        },
        &seen);
    return seen;
}

TEST(SystemFacts, TheProcessListHoldsAChildAndItsEnvironmentCanBeRead) {
    const std::string entry = "ZALTOR_FACTS_TEST=" + std::to_string(::getpid());
    const pid_t child = start_waiting_child(entry.c_str());
    ASSERT_GT(child, 0);
    // Once it runs sleep, its environment is the one it was given.
    bool read = false;
    std::string environment;
    // Between fork and execve the child still has the test program's environment, so the read is
    // repeated for up to 500 x 10 ms, about 5 seconds. Each entry ends with a NUL, which is part
    // of the comparison.
    for (int i = 0; i < 500 && environment != entry + '\0'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        environment = environment_of(child, read);
    }
    EXPECT_TRUE(read);
    EXPECT_EQ(environment, entry + '\0');

    struct Seen {
        pid_t wanted;
        bool self = false;
        bool child = false;
    } seen{child};
    EXPECT_TRUE(posix::for_each_process(
        [](pid_t pid, void* context) {
            auto& s = *static_cast<Seen*>(context);
            // Once found, a process stays found: later pids cannot reset the flag.
            s.self = s.self || pid == ::getpid();
            s.child = s.child || pid == s.wanted;
            return true;
        },
        &seen));
    EXPECT_TRUE(seen.self);
    EXPECT_TRUE(seen.child);

    // A walk stops when asked to.
    int visited = 0;
    // Stopping early counts as success; the result is still true.
    EXPECT_TRUE(posix::for_each_process(
        [](pid_t, void* context) {
            ++*static_cast<int*>(context);
            return false;
        },
        &visited));
    EXPECT_EQ(visited, 1);

    ::kill(child, SIGKILL);
    // The child is reaped before the last read, so its pid no longer names even an ended process.
    int status = 0;
    ::waitpid(child, &status, 0);
    // An ended process has no environment to read.
    (void)environment_of(child, read);
    EXPECT_FALSE(read);
}

TEST(SystemFacts, AForkedChildClosesItsDescriptorsAndTakesItsName) {
    const int kept = ::open("/dev/null", O_RDONLY);
    // The child closes everything from 3 up, so the descriptor must lie above the three standard
    // ones to prove anything.
    ASSERT_GT(kept, 2);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls: the test program runs several threads.
        posix::name_process("zaltor-facts");
        // Must come before /proc/self/comm is opened, or that descriptor would be closed too. The
        // parent keeps its own copy of each descriptor.
        posix::close_descriptors_from(3);
        // Here -1 is the wanted answer. Results leave the child as exit codes, because a failed
        // expectation in it would not reach the parent's test run.
        if (::fcntl(kept, F_GETFD) != -1) ::_exit(1);
        const int comm = ::open("/proc/self/comm", O_RDONLY);
        char name[32] = {};
        const ssize_t n = comm >= 0 ? ::read(comm, name, sizeof name - 1) : -1;
        const char expected[] = "zaltor-facts\n";
        // The kernel adds a newline to the name: 12 characters and \n make 13 bytes, while sizeof
        // expected is 14 with the NUL.
        if (n != static_cast<ssize_t>(sizeof expected - 1)) ::_exit(2);
        for (std::size_t i = 0; i < sizeof expected - 1; ++i) {
            if (name[i] != expected[i]) ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(kept);
    // The exit code means something only after a normal exit; a child ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a descriptor stayed open; 2: the name was not taken";
}

}  // namespace
