// Who the shell talks to, seen from outside with a second local user: the real shell and the
// reference backend in process, network and mount namespaces of the test's own (port 8001 and
// the loopback addresses are the test's), and another user (uid 65534, through setpriv) who
// binds the backend's port on the other loopback family, listens there once the backend has
// ended, plants links in a folder of theirs or squats the one-shell lock. A second user id
// needs real root: without it these tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "startup/single_shell.h"
#include "support/essential_install.h"
#include "support/installation.h"
#include "support/shell_process.h"
#include "support/x11_windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zaltor::e2e;

constexpr int kOtherUid = 65534;

// The other user's programs: a server on the port (listening, or only bound), one that keeps
// trying to bind the port while the shell starts, and a squatter of the one-shell lock's old
// abstract name that answers like a running shell. What each saw goes to files of its folder.
constexpr const char* kOtherUser = R"(import os, socket, sys, time
out, mode = sys.argv[1], sys.argv[2]
def note(name, text=''):
    with open(os.path.join(out, name), 'a') as f:
        f.write(text)
def tcp(host):
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    return s
def serve(s):
    while True:
        c, _ = s.accept()
        note('requests', c.recv(65536).decode('latin-1') + '\n----\n')
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n'
                  b'Content-Length: 15\r\n\r\n{"ready": true}')
        c.close()
if mode in ('listen', 'bind'):
    s = tcp(sys.argv[3])
    s.bind((sys.argv[3], 8001))
    if mode == 'listen':
        s.listen(8)
    note('ready')
    if mode == 'bind':
        time.sleep(300)
    serve(s)
elif mode == 'race':
    # From the moment the backend's socket appears (127.0.0.1:8001, 0x1F41, listening).
    while ':1F41 00000000:0000 0A' not in open('/proc/net/tcp').read():
        time.sleep(0.002)
    end = time.time() + float(sys.argv[4])
    note('ready')
    while time.time() < end:
        s = tcp(sys.argv[3])
        try:
            s.bind((sys.argv[3], 8001))
            s.listen(8)
        except OSError:
            s.close()
            time.sleep(0.005)
            continue
        note('bound', 'yes\n')
        serve(s)
    note('never-bound', 'yes\n')
elif mode == 'lock':
    u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    u.bind('\0' + sys.argv[3])
    u.listen(8)
    for folder in sys.argv[4:]:
        try:
            open(os.path.join(folder, 'planted'), 'w').close()
            note('planted', folder + '\n')
        except OSError:
            pass
    note('ready')
    while True:
        c, _ = u.accept()
        note('asked', 'yes\n')
        c.recv(64)
        c.sendall(b'ok\n')
        c.close()
)";

// The namespace's first process: loopback up, the other user's program before the shell (and
// waited for), beside it, or once the test says so; the shell; a second start on request.
constexpr const char* kNamespaceInit = R"(PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up
other() { setpriv --reuid 65534 --regid 65534 --clear-groups /usr/bin/python3 "$ZT_OTHER_SCRIPT" "$ZT_OTHER_DIR" "$@"; }
if [ -n "$ZT_OTHER_BEFORE" ]; then
    other $ZT_OTHER_BEFORE &
    until [ -e "$ZT_OTHER_DIR/ready" ]; do sleep 0.05; done
fi
"$@" &
shell=$!
echo "$shell" > "$ZT_NS_DIR/inner.pid"
if [ -n "$ZT_OTHER_WITH" ]; then
    other $ZT_OTHER_WITH &
fi
if [ -n "$ZT_OTHER_LATER" ]; then
    ( until [ -e "$ZT_NS_DIR/later.go" ]; do sleep 0.05; done
      other $ZT_OTHER_LATER ) &
fi
if [ -n "$ZT_SECOND_START" ]; then
    ( until [ -e "$ZT_NS_DIR/second.go" ]; do sleep 0.05; done
      "$@" > "$ZT_NS_DIR/second.out" 2> "$ZT_NS_DIR/second.err"
      echo $? > "$ZT_NS_DIR/second.status" ) &
fi
wait "$shell"
echo $? > "$ZT_NS_DIR/status"
)";

class PeerE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
#ifndef ZALTOR_REFERENCE_BACKEND_EXE
        GTEST_SKIP() << "no reference backend in this build";
#endif
        if (::geteuid() != 0) GTEST_SKIP() << "a second user id needs root";
        if (!fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/setpriv") ||
            !fs::exists("/usr/bin/python3")) {
            GTEST_SKIP() << "unshare, setpriv or python3 is not installed";
        }
        inst.add_file("edition_manifest.json", kEssentialEditionManifest);
        // The other user may pass through the test's folder and write only to a folder of
        // their own in it.
        fs::permissions(inst.root(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(other_dir());
        ASSERT_EQ(::chown(other_dir().c_str(), kOtherUid, kOtherUid), 0);
        std::ofstream(inst.root() / "other.py") << kOtherUser;
        fs::permissions(inst.root() / "other.py", fs::perms::owner_all | fs::perms::others_read);
        // The user's private runtime folder.
        fs::create_directories(runtime_dir());
        fs::permissions(runtime_dir(), fs::perms::owner_all);
        set("XDG_RUNTIME_DIR", runtime_dir().string());
        set("ZT_NS_DIR", inst.root().string());
        set("ZT_OTHER_DIR", other_dir().string());
        set("ZT_OTHER_SCRIPT", (inst.root() / "other.py").string());
        set("ZALTOR_REF_RECORD", (inst.root() / "backend.record").string());
    }

    fs::path other_dir() const {
        return inst.root() / "other";
    }
    fs::path runtime_dir() const {
        return inst.root() / "runtime";
    }
    std::string other_file(const std::string& name) const {
        return read_file(other_dir() / name);
    }
    void set(const std::string& name, const std::string& value) {
        inst.environment()[name] = value;
    }

    void start() {
        const fs::path init = inst.add_file("../ns-init.sh", kNamespaceInit);
        shell = ShellProcess::start_command(
            inst, "shell",
            {"/usr/bin/unshare", "--pid", "--net", "--mount", "--fork", "--mount-proc",
             "--kill-child", "/bin/sh", init.string(), inst.exe().string()});
    }
    int inner_pid() {
        const fs::path file = inst.root() / "inner.pid";
        shell->wait_until([&] { return !read_file(file).empty(); }, 30s);
        return std::atoi(read_file(file).c_str());
    }
    X11Session& x() {
        if (!x_) x_ = std::make_unique<X11Session>();
        return *x_;
    }
    bool main_window_shown(std::chrono::milliseconds deadline) {
        return shell->wait_for_err("] fastapi_thread: main_window_shown", deadline);
    }
    std::string transcript() const {
        return shell ? shell->transcript() : std::string();
    }
    // Closes the shell's one window on screen and waits for its end.
    void close_and_wait(bool (*which)(const X11Window&)) {
        const auto window = x().wait_for_window(inner_pid(), which, 30s);
        ASSERT_TRUE(window) << transcript();
        ASSERT_TRUE(x().request_close(window->id));
        ASSERT_TRUE(shell->wait_until([&] { return fs::exists(inst.root() / "status"); }, 30s))
            << transcript();
    }

    Installation inst;
    std::unique_ptr<ShellProcess> shell;

  private:
    std::unique_ptr<X11Session> x_;
};

// Another user on [::1]:8001, where the engine tries localhost first: listening before the
// start, bound without listening before the start (to listen later), binding it (or the IPv6
// wildcard) from the moment the backend's socket appears, or at any time once the main window
// shows. Never does the main window show anything of theirs, and they receive nothing: the
// start fails with the port text, or the shell holds [::1] itself.
TEST_F(PeerE2e, AnotherUserOnIpv6LoopbackNeverGetsTheMainWindowNorAnyRequest) {
    enum class Outcome { refused, held, either };
    const struct {
        const char* what;
        std::string before;  // the other user's program, waited for before the shell starts
        std::string with;    // started beside the shell
        std::string later;   // started once the main window shows
        Outcome outcome;
    } cases[] = {
        {"listening before the start", "listen ::1", "", "", Outcome::refused},
        {"bound, not listening, before the start", "bind ::1", "", "", Outcome::refused},
        {"binding as soon as the backend listens", "", "race ::1 8", "", Outcome::either},
        {"binding [::1] once the main window shows", "", "", "race ::1 3", Outcome::held},
        {"binding [::] once the main window shows", "", "", "race :: 3", Outcome::held},
    };
    install_reference_backend(inst);
    set("ZALTOR_REF_READY_DELAY_MS", "300");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"inner.pid", "status", "later.go"}) fs::remove(inst.root() / name);
        fs::remove_all(other_dir());
        fs::create_directories(other_dir());
        ASSERT_EQ(::chown(other_dir().c_str(), kOtherUid, kOtherUid), 0);
        set("ZT_OTHER_BEFORE", c.before);
        set("ZT_OTHER_WITH", c.with);
        set("ZT_OTHER_LATER", c.later);
        start();
        const std::string taken = "Le port 8001 est déjà utilisé par un autre programme";
        const bool refused =
            shell->wait_until(
                [&] {
                    return shell->err().find(taken) != std::string::npos ||
                           shell->err().find("fastapi_thread: main_window_shown") !=
                               std::string::npos;
                },
                60s) &&
            shell->err().find(taken) != std::string::npos;
        const bool shown = !refused && main_window_shown(1s);
        if (c.outcome != Outcome::either) {
            EXPECT_EQ(refused, c.outcome == Outcome::refused) << transcript();
        }
        EXPECT_NE(refused, shown) << transcript();
        if (!c.later.empty() && shown) std::ofstream(inst.root() / "later.go").close();
        if (!c.with.empty() || (!c.later.empty() && shown)) {
            ASSERT_TRUE(shell->wait_until(
                [&] { return !other_file("never-bound").empty() || !other_file("bound").empty(); },
                30s))
                << transcript();
            // Had they bound it while the shell started, the start would have been refused.
            if (shown) {
                EXPECT_EQ(other_file("bound"), "") << transcript();
            }
        }
        EXPECT_EQ(other_file("requests"), "");
        shell->stop();
        shell.reset();
    }
}

// A shell whose backend ended at start shows its error; another user then listens on
// 127.0.0.1:8001. Closing the splash sends them no shutdown request (nor anything else).
TEST_F(PeerE2e, TheCloseOfAFailedShellAsksNothingOfWhoeverHoldsThePortNow) {
    inst.add_copy("/bin/true", "backend/zaltor_backend");
    set("ZT_OTHER_LATER", "listen 127.0.0.1");
    start();
    ASSERT_TRUE(shell->wait_for_err("Le serveur s'est arrêté pendant le démarrage", 30s))
        << transcript();
    std::ofstream(inst.root() / "later.go").close();
    ASSERT_TRUE(shell->wait_until([&] { return fs::exists(other_dir() / "ready"); }, 20s));
    close_and_wait(is_splash);
    EXPECT_EQ(read_file(inst.root() / "status"), "1\n");
    EXPECT_EQ(other_file("requests"), "") << transcript();
}

// The per-user folder is a link into another user's folder, which they opened to all and
// planted with a boot.log link to the user's thesis and a config.json of theirs. The shell
// starts all the same, keeps no log there, reads none of their settings, and overwrites
// nothing of the user's.
TEST_F(PeerE2e, APlantedLinkAndAnotherUsersFolderOverwriteNothing) {
    install_reference_backend(inst);
    set("ZALTOR_REF_READY_DELAY_MS", "0");
    const fs::path thesis = inst.home() / "thesis.txt";
    fs::create_directories(inst.home());
    std::ofstream(thesis) << "chapitre 1";
    const fs::path theirs = other_dir() / "zaltor";
    fs::create_directories(theirs / "logs");
    fs::create_symlink(thesis, theirs / "logs" / "boot.log");
    fs::create_symlink(thesis, theirs / "logs" / "backend.log");
    std::ofstream(theirs / "config.json") << R"({"language": "en", "network_mode": "lan"})";
    for (const fs::path& p : {theirs, theirs / "logs"}) {
        fs::permissions(p, fs::perms::all);
        ASSERT_EQ(::chown(p.c_str(), kOtherUid, kOtherUid), 0);
    }
    fs::create_directories(inst.local_app_data());
    fs::create_directory_symlink(theirs, inst.local_app_data() / "Zaltor Essential");

    start();
    ASSERT_TRUE(main_window_shown(60s)) << transcript();
    EXPECT_TRUE(shell->wait_for_err("[BOOT] Journal de démarrage désactivé : ", 1s))
        << transcript();
    EXPECT_EQ(shell->out().find("Loaded language: en"), std::string::npos) << transcript();
    EXPECT_EQ(read_file(thesis), "chapitre 1");
    close_and_wait(is_main);
    EXPECT_EQ(read_file(thesis), "chapitre 1");
    EXPECT_EQ(read_file(theirs / "config.json"), R"({"language": "en", "network_mode": "lan"})");
}

// Another user squats the name the one-shell lock once had and answers like a running shell,
// and tries to plant files in the user's runtime folder: the shell takes its lock all the same,
// and a second start of the user still brings the first one forward.
TEST_F(PeerE2e, AnotherUsersSquattedLockNeitherBlocksNorFoolsTheStart) {
    install_reference_backend(inst);
    set("ZALTOR_REF_READY_DELAY_MS", "0");
    const std::string old_name =
        zaltor::single_shell_lock_name(inst.local_app_data()) + "-" + std::to_string(::getuid());
    set("ZT_OTHER_BEFORE", "lock " + old_name + " " + runtime_dir().string() + " /tmp");
    set("ZT_SECOND_START", "1");
    start();
    ASSERT_TRUE(main_window_shown(60s)) << transcript();
    EXPECT_EQ(shell->err().find("Verrou d'instance indisponible"), std::string::npos)
        << transcript();
    EXPECT_EQ(other_file("planted").find(runtime_dir().string()), std::string::npos);

    std::ofstream(inst.root() / "second.go").close();
    const fs::path status = inst.root() / "second.status";
    ASSERT_TRUE(shell->wait_until([&] { return !read_file(status).empty(); }, 20s)) << transcript();
    EXPECT_EQ(read_file(status), "0\n") << read_file(inst.root() / "second.err");
    EXPECT_EQ(read_file(inst.root() / "second.out"),
              "[Startup] Zaltor est déjà ouvert : sa fenêtre est mise au premier plan\n");
    EXPECT_EQ(other_file("asked"), "");
    close_and_wait(is_main);
}

}  // namespace
