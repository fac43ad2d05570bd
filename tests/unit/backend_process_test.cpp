// The POSIX process services against children this test starts itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/os/os_services.h"
#include "platform/process.h"
#include "support/file_text.h"
#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using zaltor::platform::SpawnOptions;
using zaltor::testing::read_file;

// Sets only the program and its arguments; a test that needs an environment, a working folder or
// an output sink adds it to the result.
SpawnOptions spawn_of(fs::path program, std::vector<std::string> args) {
    SpawnOptions o;
    o.program = std::move(program);
    o.args = std::move(args);
    return o;
}

// Waits until `path` exists and is non-empty (the child has written it).
std::string wait_for_file(const fs::path& path) {
    // Tries for about 2 s (200 times 10 ms). A final newline is the sign that the child has
    // finished writing, so a pid cut in half is not taken for a whole one. On timeout the caller
    // gets whatever is there, possibly nothing, and its own checks fail.
    for (int i = 0; i < 200; ++i) {
        const std::string text = read_file(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(path);
}

// Gone or a zombie about to be reaped by its new parent.
bool process_gone(int pid) {
    // Polls for about 2 s, because a kill takes effect only some time after the call that sent it.
    for (int i = 0; i < 200; ++i) {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself contain spaces or ")", so the last
        // ")" is the one that closes it. The state letter follows after one space: in "123 (sleep)
        // Z 1" the bracket is at 10 and the state at 12.
        const auto close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SpawnProcess, OwnGroupWorkingFolderEnvironmentInOrderAndRelativeProgram) {
    zaltor::testing::TempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directories(work);
    const fs::path out = dir.path() / "out.txt";
    const fs::path script = dir.path() / "report.sh";
    // The script reports its folder, its process group (field 5 of stat), its argument count and
    // the three test variables in the order of its environment. It writes to a temporary name and
    // then renames, so out.txt appears only when complete.
    std::ofstream(script)
        << "#!/bin/sh\n"
           "{ pwd; cut -d' ' -f5 /proc/$$/stat; echo \"$#\";\n"
           "  tr '\\0' '\\n' < /proc/$$/environ | grep -E '^(ZT_A|ZT_B|ZT_KEEP)='; } > '"
        << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    // The script is started directly through its #! line, which needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    // ZT_B gets an inherited value that the addition must replace; ZT_KEEP has no addition and
    // must come through unchanged.
    setenv("ZT_B", "old", 1);
    setenv("ZT_KEEP", "kept", 1);

    // A program path relative to this process's folder still works when the child starts in
    // another folder.
    auto child = zaltor::platform::spawn_process(SpawnOptions{
        .program = fs::relative(script, fs::current_path()),
        .args = {},
        .env_additions = {{"ZT_B", "new"}, {"ZT_A", "first"}},
        .working_dir = work,
    });
    // Removed before the first assertion, which may leave the test, so that later tests do not
    // inherit them.
    unsetenv("ZT_B");
    unsetenv("ZT_KEEP");
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child.value()->wait());

    // The lines are read in the order in which the script writes them.
    std::istringstream lines(wait_for_file(out));
    std::string pwd, pgid, argc, e1, e2, e3;
    std::getline(lines, pwd);
    std::getline(lines, pgid);
    std::getline(lines, argc);
    std::getline(lines, e1);
    std::getline(lines, e2);
    std::getline(lines, e3);
    // The temporary folder may be reached through a symbolic link, so the expected side is
    // resolved first.
    EXPECT_EQ(fs::path(pwd), fs::canonical(work));
    EXPECT_EQ(pgid, std::to_string(child.value()->pid()));  // leader of its own group
    EXPECT_EQ(argc, "0");
    EXPECT_EQ(e1, "ZT_KEEP=kept");  // inherited, then the additions in their order
    EXPECT_EQ(e2, "ZT_B=new");
    EXPECT_EQ(e3, "ZT_A=first");
}

TEST(SpawnProcess, MissingProgramIsTheSystemError) {
    auto child = zaltor::platform::spawn_process(spawn_of("/nonexistent/zb", {}));
    ASSERT_FALSE(child);
    // Error 2 is ENOENT. It comes back from the spawn call itself and not later as the exit code
    // of a child.
    EXPECT_NE(child.error().find("os error 2"), std::string::npos) << child.error();
}

TEST(SpawnProcess, TerminateWaitAndAgainAfterTheEnd) {
    // The sleep lasts far longer than the test, so a quick return from wait can only come from
    // terminate.
    auto child = zaltor::platform::spawn_process(spawn_of("/bin/sleep", {"30"}));
    ASSERT_TRUE(child) << child.error();
    auto& c = *child.value();
    EXPECT_TRUE(c.terminate());
    EXPECT_TRUE(c.wait());
    EXPECT_TRUE(c.terminate());  // already ended: not a failure
    EXPECT_TRUE(c.wait());
}

// Polls the non-blocking exit query until it answers (within 5 s).
std::optional<zaltor::platform::ChildExit> poll_exit(zaltor::platform::ChildProcess& child) {
    for (int i = 0; i < 500; ++i) {
        if (auto ended = child.exited()) return ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty answer means the time ran out, so callers assert that there is a value before
    // reading it.
    return std::nullopt;
}

TEST(SpawnProcess, ExitQueryTellsTheCodeOrTheSignalAndKeepsTheAnswer) {
    struct Case {
        const char* script;
        bool signaled;
        int code;
    };
    // The code holds either an exit code or a signal number, and the flag tells which: "exit 3"
    // gives false and 3, while "kill -TERM $$", where the shell signals itself, gives true and
    // SIGTERM.
    const Case cases[] = {
        {"exit 0", false, 0},
        {"echo out; exit 3", false, 3},
        {"kill -TERM $$", true, SIGTERM},
        {"kill -KILL $$", true, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto child = zaltor::platform::spawn_process(spawn_of("/bin/sh", {"-c", c.script}));
        ASSERT_TRUE(child) << child.error();
        const auto ended = poll_exit(*child.value());
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->signaled, c.signaled);
        EXPECT_EQ(ended->code, c.code);
        // Reaped: asked again, the same answer; wait and terminate are no longer failures.
        const auto again = child.value()->exited();
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->code, c.code);
        EXPECT_TRUE(child.value()->wait());
        EXPECT_TRUE(child.value()->terminate());
    }
}

TEST(SpawnProcess, ExitQueryIsEmptyWhileTheChildRunsAndAfterWaitKnowsTheEnd) {
    auto child = zaltor::platform::spawn_process(spawn_of("/bin/sleep", {"30"}));
    ASSERT_TRUE(child) << child.error();
    auto& c = *child.value();
    EXPECT_FALSE(c.exited().has_value());
    EXPECT_TRUE(c.terminate());
    EXPECT_TRUE(c.wait());
    const auto ended = c.exited();
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->signaled);
    // Pins the signal behind terminate: SIGKILL, which a process can neither catch nor ignore.
    EXPECT_EQ(ended->code, SIGKILL);
}

// With a sink, both streams arrive there (not on this process's streams), each ended once.
TEST(SpawnProcess, ThreadsOutputGoesToTheSinkFromBothStreams) {
    struct Collected {
        std::mutex mutex;
        std::condition_variable ended;
        std::string out, err;
        int ends = 0;
    };
    // The sink holds its own reference, so this state stays alive for a late piece of output even
    // when a failed assertion has already left the test.
    auto got = std::make_shared<Collected>();
    SpawnOptions options = spawn_of("/bin/sh", {"-c", "echo one; echo two >&2; printf three"});
    options.output = [got](zaltor::platform::OutputStream stream, std::string_view bytes) {
        // Output may arrive on another thread than the one that runs the test, so the texts and
        // the counter are touched only under the mutex.
        std::lock_guard lock(got->mutex);
        // An empty piece marks the end of one stream. It still reaches the append below, where it
        // adds nothing.
        if (bytes.empty()) {
            ++got->ends;
            got->ended.notify_all();
        }
        (stream == zaltor::platform::OutputStream::out ? got->out : got->err).append(bytes);
    };
    // Captured only to prove that nothing from the child reaches this process's own stdout.
    testing::internal::CaptureStdout();
    auto child = zaltor::platform::spawn_process(options);
    ASSERT_TRUE(child) << child.error();
    EXPECT_TRUE(child.value()->wait());
    std::unique_lock lock(got->mutex);
    // The end of the child does not prove that its last output has been delivered, so the test
    // waits until both streams have reported their end.
    EXPECT_TRUE(got->ended.wait_for(lock, std::chrono::seconds(5), [&] { return got->ends == 2; }));
    // The pieces are passed on as written: no newline is added after "three".
    EXPECT_EQ(got->out, "one\nthree");
    EXPECT_EQ(got->err, "two\n");
    lock.unlock();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ProcessTable, ListsOwnChildrenAndKillsAGroupWithItsGrandchild) {
    zaltor::testing::TempDir dir;
    const fs::path pidfile = dir.path() / "grandchild.pid";
    // $! is the pid of the background sleep. The final wait keeps the shell running, so child and
    // grandchild both exist when the table is read.
    auto child = zaltor::platform::spawn_process(
        spawn_of("/bin/sh", {"-c", "sleep 31 & echo $! > '" + pidfile.string() + "'; wait"}));
    ASSERT_TRUE(child) << child.error();
    const int grandchild = std::stoi(wait_for_file(pidfile));

    auto& table = zaltor::platform::system_process_table();
    const auto entries = table.list();
    const auto find = [&](int pid) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const auto& e) { return e.pid == pid; });
    };
    // Asserted, because the next lines dereference the iterator.
    ASSERT_NE(find(grandchild), entries.end());
    EXPECT_EQ(find(grandchild)->image_name, "sleep");
    EXPECT_EQ(find(grandchild)->command_line, "sleep 31");
    ASSERT_NE(find(child.value()->pid()), entries.end());
    EXPECT_EQ(find(getpid()), entries.end());  // never this process

    // The shell leads its own group, so its pid is also the group's id, and the sleep it started
    // belongs to the same group.
    table.kill_group(child.value()->pid());
    EXPECT_TRUE(child.value()->wait());
    EXPECT_TRUE(process_gone(grandchild));
}

TEST(ProcessTable, KillsOneProcess) {
    auto child = zaltor::platform::spawn_process(spawn_of("/bin/sleep", {"32"}));
    ASSERT_TRUE(child) << child.error();
    // The kill goes by pid, past the child object, whose wait must still succeed afterwards.
    zaltor::platform::system_process_table().kill(child.value()->pid());
    EXPECT_TRUE(child.value()->wait());
    EXPECT_TRUE(process_gone(child.value()->pid()));
}

// Whether the process is running (not gone, not a zombie).
bool alive(int pid) {
    // Looks once, without polling as process_gone does, so it answers for this moment only.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return !stat.empty() && close != std::string::npos && stat.substr(close + 2, 1) != "Z";
}

// A helper process (forked by this test) starts a child with two grandchildren, one of them in a
// session of its own (outside the child's group), from a thread that then ends, reports the
// pids, and waits to be told how to end. However it ends, the child's whole tree ends with it.
TEST(ChildTree, EndsWithTheProcessThatStartedItHoweverItEnds) {
    for (const int ending : {SIGKILL, SIGABRT, 0}) {
        zaltor::testing::TempDir dir;
        const fs::path pids = dir.path() / "pids";
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t helper = ::fork();
        ASSERT_GE(helper, 0);
        if (helper == 0) {
            ::close(go[1]);
            int child_pid = 0;
            std::thread([&] {
                auto child = zaltor::platform::spawn_process(spawn_of(
                    "/bin/sh", {"-c", "sleep 41 & g=$!; setsid sleep 44 & echo $$ $g $! > '" +
                                          pids.string() + "'; wait"}));
                if (!child) ::_exit(3);
                child_pid = child.value()->pid();
                child.value().release();  // kept running past the thread
            }).join();
            char c = 0;
            (void)::read(go[0], &c, 1);
            if (ending == 0) ::_exit(0);  // exit without destructors or handlers
            const struct rlimit no_core { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::signal(ending, SIG_DFL);
            ::raise(ending);
            ::_exit(4);
        }
        ::close(go[0]);
        std::istringstream text(wait_for_file(pids));
        int child = 0, grandchild = 0, own_session = 0;
        text >> child >> grandchild >> own_session;
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        ASSERT_GT(own_session, 0);
        // The thread that started the child has ended: the tree still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(alive(child)) << ending;
        EXPECT_TRUE(alive(grandchild)) << ending;
        EXPECT_TRUE(alive(own_session)) << ending;
        EXPECT_NE(::getsid(own_session), ::getsid(child));

        ASSERT_EQ(::write(go[1], "x", 1), 1);
        ::close(go[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(helper, &status, 0), helper);
        EXPECT_TRUE(process_gone(child)) << ending;  // within 2 s
        EXPECT_TRUE(process_gone(grandchild)) << ending;
        EXPECT_TRUE(process_gone(own_session)) << ending;
    }
}

// Also a grandchild that left the child's group for a session of its own, once the child has
// ended and been reaped (the stop of the backend), and nothing outside the tree.
TEST(ChildTree, EndsWhenTheChildObjectIsDestroyed) {
    zaltor::testing::TempDir dir;
    const fs::path pidfile = dir.path() / "grandchild.pid";
    auto child = zaltor::platform::spawn_process(
        spawn_of("/bin/sh", {"-c", "sleep 42 & g=$!; setsid sleep 45 & echo $g $! > '" +
                                       pidfile.string() + "'; wait"}));
    ASSERT_TRUE(child) << child.error();
    auto outsider = zaltor::platform::spawn_process(spawn_of("/bin/sleep", {"46"}));
    ASSERT_TRUE(outsider) << outsider.error();
    std::istringstream text(wait_for_file(pidfile));
    int grandchild = 0, own_session = 0;
    text >> grandchild >> own_session;
    ASSERT_TRUE(alive(grandchild));
    ASSERT_TRUE(alive(own_session));
    ASSERT_TRUE(child.value()->terminate());
    ASSERT_TRUE(child.value()->wait());
    child.value().reset();
    EXPECT_TRUE(process_gone(grandchild));
    EXPECT_TRUE(process_gone(own_session));
    EXPECT_TRUE(alive(outsider.value()->pid()));
}

}  // namespace
