// One shell per user: the start-up decision with a fake lock, and the real lock of this
// platform under names of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/util/utf8_path.h"
#include "startup/boot_trace.h"
#include "startup/single_shell.h"
#include "startup/startup.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using zaltor::platform::InstanceClaim;
using zaltor::platform::InstanceClaimResult;
using Strings = std::vector<std::string>;

zaltor::InstanceClaimer fake_claim(InstanceClaimResult result,
                                   std::function<void()>* handler = nullptr) {
    return [result, handler](std::function<void()> on_front) {
        if (handler) *handler = std::move(on_front);
        return result;
    };
}

// The platform of the test program with `claim` as its lock and `run_shell` as its shell.
zaltor::platform::Platform with_lock(const zaltor::InstanceClaimer& claim,
                                     zaltor::platform::ShellRunner run_shell) {
    zaltor::platform::Platform platform = zaltor::platform::os_platform();
    platform.claim_single_instance = [claim](std::function<void()> on_front, const std::string&) {
        return claim(std::move(on_front));
    };
    platform.run_shell = std::move(run_shell);
    return platform;
}

// The start-up sequence with a shell stand-in that only notes that it ran.
int run_noting_shell(const zaltor::InstanceClaimer& claim, bool& shell_ran,
                     zaltor::BootTrace* trace = nullptr) {
    const zaltor::platform::Platform platform = with_lock(claim, [&](zaltor::shell::ShellParts) {
        shell_ran = true;
        return zaltor::Status::success();
    });
    zaltor::BootTrace own(platform.console);
    return zaltor::run_application(platform, trace ? *trace : own);
}

TEST(SingleShell, ASecondStartEndsWithZeroBeforeAnythingElse) {
    zaltor::testing::IsolatedUserEnv user;
    // The running shell's trace, where this start would write its own.
    zaltor::BootTrace trace(zaltor::platform::os_platform().console);
    trace.open(zaltor::platform::os_platform(), zaltor::fallback_edition().appdata_subdir);
    std::ofstream(trace.path()) << "earlier run\r\n";
    bool shell_ran = false;
    CaptureStdout();
    CaptureStderr();
    const int status =
        run_noting_shell(fake_claim({InstanceClaim::already_running, {}}), shell_ran, &trace);
    EXPECT_EQ(GetCapturedStdout(), std::string(zaltor::kAlreadyRunningLine) + "\n");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(shell_ran);
    // The running shell's trace is left as it is.
    std::ifstream in(trace.path(), std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log, "earlier run\r\n");
}

TEST(SingleShell, TheFirstStartOrAnUnavailableLockGoesOn) {
    const struct {
        InstanceClaimResult result;
        std::string err;
    } cases[] = {
        {{InstanceClaim::first, {}}, ""},
        {{InstanceClaim::unavailable, "boom"}, "[Startup] Verrou d'instance indisponible : boom\n"},
    };
    for (const auto& c : cases) {
        zaltor::testing::IsolatedUserEnv user;
        bool shell_ran = false;
        CaptureStdout();
        CaptureStderr();
        const int status = run_noting_shell(fake_claim(c.result), shell_ran);
        const std::string out = GetCapturedStdout();
        EXPECT_TRUE(GetCapturedStderr().starts_with(c.err));
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(shell_ran);
        EXPECT_EQ(out.find(zaltor::kAlreadyRunningLine), std::string::npos);
    }
}

// Requests of later starts reach the shell once its set-up hook ran; before that there is no
// window to bring forward.
TEST(SingleShell, RequestsReachTheShellOnceItIsBuilt) {
    zaltor::testing::IsolatedUserEnv user;
    std::function<void()> on_front;
    zaltor::testing::FakeApp app;
    app.fail_create = "no window in this test";  // the set-up hook ends before any backend
    CaptureStdout();
    CaptureStderr();
    const zaltor::platform::Platform platform = with_lock(
        fake_claim({InstanceClaim::first, {}}, &on_front), [&](zaltor::shell::ShellParts parts) {
            on_front();  // before the set-up hook: nothing happens
            EXPECT_TRUE(app.window("main")->calls().empty());
            EXPECT_FALSE(parts.setup(app));
            return zaltor::Status::success();
        });
    zaltor::BootTrace trace(platform.console);
    (void)zaltor::run_application(platform, trace);
    GetCapturedStdout();
    GetCapturedStderr();
    ASSERT_TRUE(on_front);
    on_front();
    EXPECT_EQ(app.window("main")->calls(), Strings{"front"});
}

TEST(SingleShell, TheVisibleWindowComesForward) {
    // The main window is hidden until the front end is shown: then the splash comes forward.
    zaltor::testing::FakeApp starting;
    starting.window("main")->fail_front = "window not visible";
    zaltor::shell::WindowOptions splash;
    splash.label = "splashscreen";
    ASSERT_TRUE(starting.create_window(splash));
    zaltor::bring_visible_window_to_front(starting);
    EXPECT_EQ(starting.window("main")->calls(), Strings{"front"});
    EXPECT_EQ(starting.window("splashscreen")->calls(), Strings{"front"});

    zaltor::testing::FakeApp running;  // the splash is gone
    zaltor::bring_visible_window_to_front(running);
    EXPECT_EQ(running.window("main")->calls(), Strings{"front"});
}

TEST(SingleShell, OneLockNamePerUserFolder) {
    const std::string a = zaltor::single_shell_lock_name("/home/ana/.local/share");
    EXPECT_EQ(a, zaltor::single_shell_lock_name("/home/ana/.local/share"));
    EXPECT_NE(a, zaltor::single_shell_lock_name("/home/bob/.local/share"));
    EXPECT_EQ(a.rfind("zaltor-shell-", 0), 0u);
    // Fits an abstract socket name with the user id added.
    EXPECT_LT(a.size() + 12, 100u);
    // Named from the folder's UTF-8 text with forward slashes, as on Windows.
    EXPECT_EQ(
        zaltor::single_shell_lock_name(zaltor::path_from_utf8("C:/Users/Hélène/AppData/Local")),
        "zaltor-shell-90734a941fd482da");
}

// The lock itself, under a name no shell uses.
struct InstanceLock : ::testing::Test {
    const std::string name = "zaltor-test-lock-" + std::to_string(::getpid());
    std::atomic<int> requests{0};
    InstanceClaimResult claim() {
        return zaltor::platform::claim_single_instance([this] { ++requests; }, name);
    }
    void TearDown() override { zaltor::platform::release_single_instance(); }
};

TEST_F(InstanceLock, ASecondClaimReachesTheHolderUntilItLetsGo) {
    EXPECT_EQ(claim().claim, InstanceClaim::first);
    // The holder answers once its handler ran.
    EXPECT_EQ(claim().claim, InstanceClaim::already_running);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(claim().claim, InstanceClaim::already_running);
    EXPECT_EQ(requests, 2);
    zaltor::platform::release_single_instance();
    EXPECT_EQ(claim().claim, InstanceClaim::first);
}

// Children started meanwhile (the backend and its watchdog) never keep the lock alive.
TEST_F(InstanceLock, ChildrenDoNotInheritIt) {
    ASSERT_EQ(claim().claim, InstanceClaim::first);
    auto child = zaltor::platform::spawn_process({"/bin/sleep", {"34"}, {}, {}});
    ASSERT_TRUE(child) << child.error();
    zaltor::platform::release_single_instance();
    EXPECT_EQ(claim().claim, InstanceClaim::first);
    EXPECT_EQ(requests, 0);
    (void)child.value()->terminate();
    (void)child.value()->wait();
}

// A holder that dies, even by SIGKILL, leaves the lock free for the next start.
TEST_F(InstanceLock, TheKernelFreesItWhenTheHolderDies) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const bool first = claim().claim == InstanceClaim::first;
        (void)::write(ready[1], first ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, '1');
    EXPECT_EQ(claim().claim, InstanceClaim::already_running);
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(claim().claim, InstanceClaim::first);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The lock lives where only the user can create files: the private runtime folder when it is
// the user's own and closed to others, else a private folder of the temporary folder that is
// checked the same way. A folder that others may write to, or a link planted in its place, is
// never used: another user could take the lock first or answer for it.
TEST_F(InstanceLock, OnlyAFolderOfTheUsersOwnHoldsIt) {
    namespace fs = std::filesystem;
    zaltor::testing::TempDir dir;
    const fs::path runtime = dir.path() / "runtime";
    const fs::path tmp = dir.path() / "tmp";
    const fs::path fallback = tmp / ("zaltor-" + std::to_string(::getuid()));
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(runtime);
    fs::create_directories(tmp);
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    const std::string sock = name + ".sock";
    struct Case {
        const char* what;
        fs::perms runtime_mode;
        bool plant_link;  // the fallback folder is a link to a folder of the user's
        std::optional<fs::path> holds_in;  // nothing: no lock
    };
    const Case cases[] = {
        {"the private runtime folder", fs::perms::owner_all, false, runtime},
        {"a runtime folder others may write to", fs::perms::all, false, fallback},
        {"a runtime folder the group may enter", fs::perms::owner_all | fs::perms::group_exec,
         false, fallback},
        {"a link planted as the fallback folder", fs::perms::all, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(fallback);
        if (c.plant_link) fs::create_directory_symlink(elsewhere, fallback);
        fs::permissions(runtime, c.runtime_mode);
        zaltor::testing::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", runtime.string());
        env.set("TMPDIR", tmp.string());
        const InstanceClaimResult got = claim();
        if (!c.holds_in) {
            EXPECT_EQ(got.claim, InstanceClaim::unavailable);
            EXPECT_NE(got.error.find("is not this user's own private folder"), std::string::npos)
                << got.error;
            EXPECT_FALSE(fs::exists(elsewhere / sock));
            continue;
        }
        ASSERT_EQ(got.claim, InstanceClaim::first) << got.error;
        EXPECT_TRUE(fs::exists(*c.holds_in / sock));
        if (*c.holds_in == fallback) {
            EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        EXPECT_EQ(claim().claim, InstanceClaim::already_running);
        zaltor::platform::release_single_instance();
        EXPECT_FALSE(fs::exists(*c.holds_in / sock));
    }
}

}  // namespace
