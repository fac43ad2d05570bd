// Who listens on a port: the /proc/net table reader on small texts, and the lookup against
// loopback listeners this test opens itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/proc_files.h"
#include "platform/linux/proc_net.h"
#include "platform/port_owner.h"
#include "platform/process.h"
#include "support/temp_env.h"

namespace {

using zaltor::platform::procfs::listening_inodes;
using Inodes = std::vector<std::uint64_t>;

// Stands in front of each table below, so the reader also has to pass over a line that is no
// socket.
constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

// Builds one line of the table in which only the local address, the state and the inode vary; the
// other columns are fixed filler. The addresses are passed in the hexadecimal form of the kernel,
// so the cases test the decoding as well as the choice of lines.
std::string row(const std::string& local, const std::string& state, const std::string& inode) {
    return "   0: " + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
           " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ProcNetTable, ListeningSocketsOnThePortReachableFromLoopback) {
    const struct {
        const char* what;
        std::string table;
        Inodes inodes;
    } cases[] = {
        {"127.0.0.1:8001", row("0100007F:1F41", "0A", "111"), {111}},
        {"0.0.0.0:8001", row("00000000:1F41", "0A", "112"), {112}},
        {"127.0.1.1:8001", row("0101007F:1F41", "0A", "113"), {113}},
        {"another address", row("0A00000A:1F41", "0A", "114"), {}},
        {"another port", row("0100007F:1F42", "0A", "115"), {}},
        {"established, not listening", row("0100007F:1F41", "01", "116"), {}},
        {"[::]:8001", row("00000000000000000000000000000000:1F41", "0A", "117"), {117}},
        {"[::1]:8001", row("00000000000000000000000001000000:1F41", "0A", "118"), {118}},
        {"[::ffff:127.0.0.1]:8001",
         row("0000000000000000FFFF00000100007F:1F41", "0A", "119"),
         {119}},
        {"[fe80::1]:8001", row("000080FE000000000000000001000000:1F41", "0A", "120"), {}},
        {"a truncated line", "   0: 0100007F:1F41 00000000:0000 0A\n", {}},
        {"two listeners",
         row("0100007F:1F41", "0A", "121") + row("00000000:1F41", "0A", "122"),
         {121, 122}},
    };
    // The inode is compared and not just the count, so taking the wrong column would fail. The
    // truncated line ends before its inode and must be skipped rather than give a zero.
    for (const auto& c : cases) {
        EXPECT_EQ(listening_inodes(kHeader + c.table, 8001), c.inodes) << c.what;
    }
    // An empty text, without even the header, gives an empty list.
    EXPECT_TRUE(listening_inodes("", 8001).empty());
}

TEST(ProcNetTable, WhichLoopbackFamiliesEachSocketAnswers) {
    using zaltor::platform::procfs::listening_sockets;
    using zaltor::platform::procfs::ListeningSocket;
    const struct {
        const char* what;
        std::string table;
        ListeningSocket socket;
    } cases[] = {
        {"127.0.0.1", row("0100007F:1F41", "0A", "1"), {1, true, false}},
        {"0.0.0.0", row("00000000:1F41", "0A", "2"), {2, true, false}},
        {"::1", row("00000000000000000000000001000000:1F41", "0A", "3"), {3, false, true}},
        {":: (maybe dual-stack)",
         row("00000000000000000000000000000000:1F41", "0A", "4"),
         {4, true, true}},
        {"::ffff:127.0.0.1",
         row("0000000000000000FFFF00000100007F:1F41", "0A", "5"),
         {5, true, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listening_sockets(kHeader + c.table, 8001),
                  std::vector<ListeningSocket>{c.socket})
            << c.what;
    }
}

// A listening socket on an ephemeral loopback port.
struct Listener {
    int fd = -1;
    // Stays 0 when any step of the constructor fails. A constructor cannot return an error, so
    // tests check this value before they use the listener.
    int port = 0;
    explicit Listener(int family) {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the structure leaves the port at 0, which asks the kernel to choose a free one
        // at the bind.
        sockaddr_storage address{};
        socklen_t length = 0;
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
        // The three calls must come in this order, and getsockname overwrites `address` with the
        // real one, including the port the kernel chose.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~Listener() { ::close(fd); }
};

// A read that fails after the open (as when a process ends while its environment is read, or on a
// folder) gives nothing; it must not throw out of the clean-up sweep or the port check.
TEST(ProcFiles, AFailedReadGivesNothingAndAWholeFileItsBytes) {
    zaltor::testing::TempDir dir;
    // The length is given because the text contains zero bytes; built from the pointer alone, the
    // string would end after "name=value". The 19 bytes are 10 + 1 + 7 + 1, with the final zero
    // included.
    const std::string content("name=value\0other=1\0", 19);
    std::ofstream(dir.path() / "environ", std::ios::binary) << content;
    EXPECT_EQ(zaltor::platform::procfs::read_small_file(dir.path() / "environ"), content);
    // On Linux a folder can be opened for reading and only the read fails, so this reaches the
    // error after the open. The missing file below fails at the open itself.
    EXPECT_EQ(zaltor::platform::procfs::read_small_file(dir.path()), "");
    EXPECT_EQ(zaltor::platform::procfs::read_small_file(dir.path() / "missing"), "");
    // Files under /proc report a size of 0, so this passes only if the reader goes by what it can
    // read and not by the reported size.
    EXPECT_NE(zaltor::platform::procfs::read_small_file("/proc/self/cmdline"), "");
}

TEST(PortOwner, FindsThisProcessListeningOnLoopback) {
    for (int family : {AF_INET, AF_INET6}) {
        Listener listener(family);
        // A port of 0 means the socket could not be set up, so the test stops here instead of
        // looking up a port nobody holds.
        ASSERT_GT(listener.port, 0) << family;
        // The test process itself is the listener, so its own pid and process group are the
        // expected answers.
        const auto found = zaltor::platform::find_port_listener(listener.port, ::getpgrp());
        ASSERT_TRUE(found) << family;
        EXPECT_EQ(found->pid, ::getpid());
        EXPECT_EQ(found->name, std::filesystem::read_symlink("/proc/self/exe").filename());
        EXPECT_EQ(found->group, ::getpgrp());
        EXPECT_TRUE(found->in_group);
        // Asked about another group: the same holder, not in it.
        const auto other = zaltor::platform::find_port_listener(listener.port, ::getpgrp() + 1);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->pid, ::getpid());
        EXPECT_FALSE(other->in_group);
    }
}

TEST(PortOwner, NothingWhenNobodyListens) {
    int port = 0;
    {
        // The inner block closes the socket before the lookup. The port number is then one that
        // was valid and listened on a moment ago, and now has no holder.
        Listener listener(AF_INET);
        port = listener.port;
    }
    EXPECT_FALSE(zaltor::platform::find_port_listener(port, ::getpgrp()));
}

// A child's grandchild holds the socket: it belongs to the child's group.
TEST(PortOwner, AListenerDeepInAStartedTreeBelongsToItsGroup) {
    zaltor::testing::TempDir dir;
    const auto port_file = dir.path() / "port";
    // The port is written to a side file that is then renamed, so the test sees either no file or
    // a complete number, never half of one. The sleep keeps the socket open for the lookups and
    // ends the process after 30 seconds if nobody stops it.
    const std::string script =
        "import socket,sys,time\n"
        "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
        "open(sys.argv[1]+'.tmp','w').write(str(s.getsockname()[1])+'\\n')\n"
        "import os; os.rename(sys.argv[1]+'.tmp', sys.argv[1])\n"
        "time.sleep(30)\n";
    // The script and the file path are passed as $0 and $1, which spares quoting them inside the
    // command. The closing `; :` gives the shell something to do after python, so it cannot
    // replace itself with python and the listener is a real grandchild.
    auto child = zaltor::platform::spawn_process(
        {"/bin/sh", {"-c", "python3 -c \"$0\" \"$1\"; :", script, port_file.string()}, {}, {}});
    ASSERT_TRUE(child) << child.error();
    std::string text;
    // Waits at most about 5 seconds, 500 tries of 10 ms. An empty text covers both a file that is
    // not there yet and one that cannot be read.
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::ifstream in(port_file);
        std::getline(in, text);
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(text.empty());
    // The pid of the child serves as the group number: a started process leads its own group, and
    // its descendants stay in it.
    const auto found = zaltor::platform::find_port_listener(std::stoi(text), child.value()->pid());
    ASSERT_TRUE(found);
    EXPECT_NE(found->pid, child.value()->pid());  // the python grandchild, not the shell
    EXPECT_EQ(found->name.rfind("python3", 0), 0u) << found->name;
    EXPECT_EQ(found->group, child.value()->pid());
    EXPECT_TRUE(found->in_group);
    // The same holder is outside the group of the test process, which shows that the started tree
    // does not share the group of its parent.
    EXPECT_FALSE(zaltor::platform::find_port_listener(std::stoi(text), ::getpgrp())->in_group);
    child.value().reset();  // ends the tree
}

// A socket bound (and perhaps listening) on this process's side of loopback, on `port`.
int bound_socket(int family, int port, bool listening, bool v6_only = true) {
    // Returns the open descriptor, which the caller must close, or -1 when the bind or the listen
    // fails. A failure is an expected result here: tests use it to show that an address is taken.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    } else {
        // Must be set before the bind, which fixes whether the socket also claims IPv4. With the
        // option on, [::1] can be bound beside an IPv4 listener on the same port; with it off, the
        // wildcard conflicts with that listener.
        const int only = v6_only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(port));
        a->sin6_addr = v6_only ? in6addr_loopback : in6addr_any;
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Another program beside a started tree on the same port, at the other family: each socket is
// reported, and the one outside the group is the one that matters.
TEST(PortOwner, EverySocketIsReportedAndAnOutsiderComesFirst) {
    zaltor::testing::TempDir dir;
    const auto port_file = dir.path() / "port";
    const std::string script =
        "import socket,sys,time\n"
        "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
        "open(sys.argv[1]+'.tmp','w').write(str(s.getsockname()[1])+'\\n')\n"
        "import os; os.rename(sys.argv[1]+'.tmp', sys.argv[1])\n"
        "time.sleep(30)\n";
    // Here `exec` replaces the shell with python, so the child itself is the listener on
    // 127.0.0.1.
    auto child = zaltor::platform::spawn_process(
        {"/bin/sh", {"-c", "exec python3 -c \"$0\" \"$1\"", script, port_file.string()}, {}, {}});
    ASSERT_TRUE(child) << child.error();
    std::string text;
    for (int i = 0; i < 500 && text.empty(); ++i) {
        std::ifstream in(port_file);
        std::getline(in, text);
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(text.empty());
    const int port = std::stoi(text);
    const int group = child.value()->pid();
    // The test process is the outsider: it listens on [::1] with the same port number, which works
    // because this socket is limited to IPv6.
    const int beside = bound_socket(AF_INET6, port, true);
    ASSERT_GE(beside, 0);

    const auto all = zaltor::platform::find_port_listeners(port, group);
    ASSERT_EQ(all.size(), 2u);
    // The loop does not rely on the order of the list. It counts the members of the group and
    // checks that each socket reports only its own family.
    int in_group = 0;
    for (const auto& l : all) {
        if (l.in_group) {
            ++in_group;
            EXPECT_TRUE(l.reaches_v4 && !l.reaches_v6);
        } else {
            EXPECT_EQ(l.pid, ::getpid());
            EXPECT_TRUE(l.reaches_v6 && !l.reaches_v4);
        }
    }
    EXPECT_EQ(in_group, 1);
    // The single lookup has to pick one of the two sockets. It must return the outsider, since
    // returning the backend would hide that somebody else is on the port.
    const auto first = zaltor::platform::find_port_listener(port, group);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pid, ::getpid());
    EXPECT_FALSE(first->in_group);
    ::close(beside);
    // With the outsider gone, the same lookup falls back to the listener of the group.
    EXPECT_TRUE(zaltor::platform::find_port_listener(port, group)->in_group);
    child.value().reset();
}

// The shell's hold on [::1]: nobody can bind the address or the IPv6 wildcard while it is held,
// a client is refused there at once, and the IPv4 side stays the listener's.
TEST(PortReservation, HoldsTheLoopbackAddressUntilReleased) {
    using zaltor::platform::IpFamily;
    using zaltor::platform::ReserveOutcome;
    // This listener occupies only the IPv4 side and lets the kernel choose the port, so [::1] with
    // the same number should still be free to reserve.
    Listener v4(AF_INET);
    ASSERT_GT(v4.port, 0);
    const int port = v4.port;
    EXPECT_EQ(zaltor::platform::reserve_loopback_port(port, IpFamily::v4).outcome,
              ReserveOutcome::in_use);
    // A machine without IPv6 gives unavailable, which is no failure of the reservation, so the
    // rest of the test is skipped there.
    auto held = zaltor::platform::reserve_loopback_port(port, IpFamily::v6);
    if (held.outcome == ReserveOutcome::unavailable) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_EQ(held.outcome, ReserveOutcome::reserved);
    ASSERT_TRUE(held.socket);
    EXPECT_EQ(zaltor::platform::reserve_loopback_port(port, IpFamily::v6).outcome,
              ReserveOutcome::in_use);
    // A negative result means that no descriptor was opened, so there is nothing to close after
    // these two checks.
    EXPECT_LT(bound_socket(AF_INET6, port, true), 0);         // [::1]
    EXPECT_LT(bound_socket(AF_INET6, port, true, false), 0);  // [::], dual-stack
    // Not listening: not a listener of the port, and a client is refused.
    EXPECT_EQ(zaltor::platform::find_port_listeners(port, ::getpgrp()).size(), 1u);
    const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<std::uint16_t>(port));
    to.sin6_addr = in6addr_loopback;
    // A refusal, as opposed to a timeout, is what a client should get: a bound socket that does
    // not listen makes the kernel answer at once.
    EXPECT_NE(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(client);

    // Destroying the reservation releases the address, and the bind that follows proves it by
    // succeeding where the same call failed above.
    held.socket.reset();
    const int after = bound_socket(AF_INET6, port, true);
    EXPECT_GE(after, 0);
    ::close(after);
}

}  // namespace
