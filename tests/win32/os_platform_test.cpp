// The platform object of the Windows build: executable naming, the target triple, the image
// rules of the clean-up sweep, digests, and who listens on a port (the IP helper's tables).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <optional>

#include "backend/cleanup.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "support/temp_env.h"
#include "win32_test_util.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using platform::ImageRule;
using platform::ProcessEntry;

// The table passes one image and one wanted name per row to image_matches. Only the wanted name
// gains a missing ".exe": "zaltor_backend" matches the image "zaltor_backend.exe", while an image
// without the suffix matches nothing here. An empty wanted name must not act as a wildcard, or a
// sweep step without a name would take every process.
TEST(Win32PlatformTest, NamesExecutablesAndMatchesImagesByTheWindowsRules) {
    const platform::Platform p = platform::os_platform();
    EXPECT_EQ(p.target_triple, "x86_64-pc-windows-msvc");
    EXPECT_EQ(p.executable_name("zaltor_backend"), "zaltor_backend.exe");
    EXPECT_FALSE(p.run_shell);

    const struct {
        const char* image;
        const char* wanted;
        ImageRule rule;
        bool matches;
    } cases[] = {
        {"zaltor_backend.exe", "zaltor_backend.exe", ImageRule::exact, true},
        {"ZALTOR_BACKEND.EXE", "zaltor_backend.exe", ImageRule::exact, true},  // any case
        {"zaltor_backend.exe", "zaltor_backend", ImageRule::exact, true},      // suffix added
        {"zaltor_backend", "zaltor_backend.exe", ImageRule::exact, false},
        {"zaltor_backend_old.exe", "zaltor_backend.exe", ImageRule::exact, false},
        {"python.exe", "python", ImageRule::interpreter, true},
        {"Python.EXE", "python", ImageRule::interpreter, true},
        {"pythonw.exe", "pythonw", ImageRule::interpreter, true},
        {"pythonw.exe", "python", ImageRule::interpreter, false},  // named exactly, no family
        {"python3.exe", "python", ImageRule::interpreter, false},
        {"python3.11.exe", "python", ImageRule::interpreter, false},
        {"python", "python", ImageRule::interpreter, false},
        {"anything.exe", "", ImageRule::exact, false},
    };
    // The names go into the failure message because the expectation's own text is the same for
    // each row.
    for (const auto& c : cases) {
        EXPECT_EQ(p.image_matches(c.image, c.wanted, c.rule), c.matches)
            << c.image << " / " << c.wanted;
    }
}

TEST(Win32PlatformTest, CleanupStepsTakeTheWindowsImagesOfEndedShells) {
    const platform::Platform p = platform::os_platform();
    // As the Windows table marks a backend whose parent has ended.
    const auto left = [](int pid, const char* image, const char* line) {
        // A started time of 0 in the mark stands for a parent that is gone; a parent known to be
        // running would carry its creation time there.
        return ProcessEntry{.pid = pid,
                            .image_name = image,
                            .command_line = line,
                            .environment_names = {},
                            .shell = platform::ShellMark{4000, 0, ""}};
    };
    // Each entry that must be spared fails one condition only: 12 has no mark, 15 has an image
    // name outside the rules, and 16 has the right image but does not run uvicorn.
    const std::vector<ProcessEntry> procs{
        left(10, "zaltor_backend-x86_64-pc-windows-msvc.exe", ""),
        left(11, "Zaltor_Backend.exe", ""),
        {12, "zaltor_backend.exe", "", {}},  // no mark: not in an installation of ours
        left(13, "python.exe", "python -m uvicorn main:app"),
        left(14, "pythonw.exe", "pythonw -m uvicorn main:app --port 8001"),
        left(15, "python3.exe", "python3 -m uvicorn main:app"),
        left(16, "python.exe", "python -m http.server"),
    };
    const auto steps = cleanup_steps(p);
    // Fatal on a mismatch, since the lines below index into steps and expected.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1].image, "zaltor_backend-x86_64-pc-windows-msvc.exe");
    EXPECT_EQ(steps[2].image, "zaltor_backend.exe");
    // One list of pids per step, in step order. The first step finds nothing because it is about a
    // child's tree and no child is given. Pid 10 matches by the name with the triple, 11 by the
    // plain name in another case, then 13 and 14 by python.exe and pythonw.exe with a uvicorn
    // command line.
    const std::vector<std::vector<int>> expected{{}, {10}, {11}, {13}, {14}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(cleanup_targets(p, steps[i], procs), expected[i]) << "step " << i + 1;
    }
}

TEST(Win32PlatformTest, DigestAndBase64ThroughThePlatformObject) {
    const platform::Platform p = platform::os_platform();
    auto hash = p.sha256();
    const std::string text = "abc";
    // The span takes size(), so the three letters are hashed without the terminating zero.
    hash->update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The published SHA-256 test value for "abc" in base64: 32 digest bytes give 44 characters,
    // the last one padding.
    EXPECT_EQ(p.base64(hash->finish()), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// Wine 8 lists the listening sockets but not their owning processes (every owner id is 0):
// there the lookup can only say that the port is held.
bool under_wine() {
    // GetModuleHandleW adds no reference to the module, so there is nothing to free. Wine's ntdll
    // exports wine_get_version and the one of Windows does not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The listener as the lookup reports it when the system names no owner.
void expect_unnamed_holder(const std::optional<platform::PortListener>& found) {
    // A failed ASSERT returns from this helper only, which is enough to keep the lines below from
    // reading an empty optional; the calling test goes on.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 0);
    EXPECT_EQ(found->name, "");
    EXPECT_EQ(found->group, 0);
    EXPECT_FALSE(found->in_group);
}

// A listening socket of this process on an ephemeral loopback port.
struct Listener {
    SOCKET socket = INVALID_SOCKET;
    int port = 0;
    // A constructor cannot use ASSERT, so failure shows as port staying 0. Tests check port before
    // they use it.
    explicit Listener(int family) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        socket = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
        // Large and aligned enough for either family. The zeroed port makes bind pick a free one.
        sockaddr_storage address{};
        int length = 0;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        }
        // The order matters: getsockname can tell the chosen port only after bind. It also
        // rewrites length, which goes in as the size of the address.
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket, 4) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        // The port is stored in network byte order.
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    // The socket is closed before WSACleanup, which may end Winsock for the process. Each startup
    // is paired with one cleanup, so listeners may overlap or follow one another.
    ~Listener() {
        ::closesocket(socket);
        ::WSACleanup();
    }
};

TEST(Win32PortOwnerTest, FindsThisProcessListeningOnLoopback) {
    const platform::Platform p = platform::os_platform();
    const int self = static_cast<int>(::GetCurrentProcessId());
    const std::string own_name =
        platform::win32::narrow(platform::executable_path()->filename().wstring()).value();
    for (int family : {AF_INET, AF_INET6}) {
        Listener listener(family);
        ASSERT_GT(listener.port, 0) << family;
        // The second argument is the root process whose tree decides in_group; it does not filter
        // the result.
        const auto found = p.port_listener(listener.port, self);
        if (under_wine()) {
            expect_unnamed_holder(found);
            continue;
        }
        ASSERT_TRUE(found) << family;
        EXPECT_EQ(found->pid, self);
        EXPECT_EQ(found->name, own_name);
        EXPECT_TRUE(found->in_group);
        // With 0 as the root the same owner is still reported, but it belongs to no group asked
        // about.
        const auto asked_elsewhere = p.port_listener(listener.port, 0);
        ASSERT_TRUE(asked_elsewhere);
        EXPECT_EQ(asked_elsewhere->pid, self);
        EXPECT_FALSE(asked_elsewhere->in_group);
    }
    // The inner scope closes the listener before the lookup, leaving a port number that was just
    // in use.
    int closed = 0;
    {
        Listener listener(AF_INET);
        closed = listener.port;
    }
    EXPECT_FALSE(p.port_listener(closed, self));
}

// The shell's hold on [::1] beside an IPv4 listener: the IPv4 side is in use, [::1] is held
// with exclusive use (a second bind is refused) until released, and it never listens.
TEST(Win32PortOwnerTest, TheHoldOnTheOtherLoopbackFamilyIsExclusiveUntilReleased) {
    using platform::IpFamily;
    using platform::ReserveOutcome;
    const platform::Platform p = platform::os_platform();
    Listener v4(AF_INET);
    ASSERT_GT(v4.port, 0);
    EXPECT_EQ(p.reserve_port(v4.port, IpFamily::v4).outcome, ReserveOutcome::in_use);
    // The result owns the socket, so the hold lasts until held.socket is reset below.
    auto held = p.reserve_port(v4.port, IpFamily::v6);
    ASSERT_EQ(held.outcome, ReserveOutcome::reserved);
    EXPECT_EQ(p.reserve_port(v4.port, IpFamily::v6).outcome, ReserveOutcome::in_use);
    // The reserved IPv6 socket is bound but not listening, so it must not appear in this list.
    const auto listeners = p.port_listeners(v4.port, 0);
    ASSERT_EQ(listeners.size(), 1u);  // the IPv4 listener only
    EXPECT_TRUE(listeners[0].reaches_v4);
    EXPECT_FALSE(listeners[0].reaches_v6);
    held.socket.reset();
    auto again = p.reserve_port(v4.port, IpFamily::v6);
    EXPECT_EQ(again.outcome, ReserveOutcome::reserved);
}

// The started child's own child holds the socket: it belongs to the child's tree.
TEST(Win32PortOwnerTest, AListenerBelowAStartedChildBelongsToItsTree) {
    // Declared before child, so the folder is removed after the child has been released.
    testing::TempDir dir;
    const fs::path port_file = dir.path() / "port.txt";
    auto child = platform::spawn_process(
        {testing::helper_program(),
         {"listen-below", platform::win32::narrow(port_file.wstring()).value()},
         {},
         {}});
    ASSERT_TRUE(child.ok()) << child.error();
    // The file carries the port from the process that listens; empty text means it did not arrive
    // in time.
    const std::string port_text = testing::wait_for_file(port_file);
    ASSERT_FALSE(port_text.empty());
    const platform::Platform p = platform::os_platform();
    const int root = child.value()->pid();
    const auto found = p.port_listener(std::stoi(port_text), root);
    if (under_wine()) {
        expect_unnamed_holder(found);
        return;
    }
    ASSERT_TRUE(found);
    // The owner is the process below the root, yet its group is the root's pid.
    EXPECT_NE(found->pid, root);
    EXPECT_EQ(found->name, ZALTOR_TEST_HELPER);
    EXPECT_EQ(found->group, root);
    EXPECT_TRUE(found->in_group);
    // This process started the root, but the group begins at the started child, so asking with
    // this process's own id does not claim the listener.
    EXPECT_FALSE(
        p.port_listener(std::stoi(port_text), static_cast<int>(::GetCurrentProcessId()))->in_group);
}

}  // namespace
}  // namespace zaltor
