// The backend stop and the window-event handler, against a fake process table.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "backend/backend_process.h"
#include "backend/backend_stop.h"
#include "backend/cleanup.h"
#include "backend/start_phase.h"
#include "backend/wall_clock.h"
#include "backend/window_events.h"
#include "support/fake_process.h"
#include "support/fake_shell.h"
#include "support/test_context.h"

namespace {

using namespace std::chrono_literals;
using zaltor::CleanupAction;
using zaltor::Result;
using zaltor::platform::HttpRequest;
using zaltor::platform::HttpResponse;
using zaltor::platform::ProcessEntry;
using Strings = std::vector<std::string>;

// The suffix of this build's executable and image names ("" here, ".exe" on Windows).
const std::string kExe = ZALTOR_TEST_EXE_SUFFIX;

// The platform of a Linux build for the triple x86_64-unknown-linux-gnu.
struct LinuxX86 : zaltor::testing::TestContext {
    // The expected image names contain the triple, so it is fixed here instead of being taken from
    // the machine that runs the tests.
    LinuxX86() { platform.target_triple = "x86_64-unknown-linux-gnu"; }
};

// The order is part of the contract: the child's own group goes first, then the backend under its
// triple-suffixed name and its plain name, then the interpreters. The backend names already carry
// the executable suffix. The interpreter names are bare stems, because the platform's matcher
// decides which image names belong to them.
TEST(CleanupTable, FiveStepsWithFixedImageNames) {
    LinuxX86 linux_x86;
    const auto steps = zaltor::cleanup_steps(linux_x86.platform);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].action, CleanupAction::kill_child_group);
    EXPECT_EQ(steps[1].action, CleanupAction::kill_image);
    EXPECT_EQ(steps[1].image, "zaltor_backend-x86_64-unknown-linux-gnu" + kExe);
    EXPECT_EQ(steps[2].action, CleanupAction::kill_image);
    EXPECT_EQ(steps[2].image, "zaltor_backend" + kExe);
    EXPECT_EQ(steps[3].action, CleanupAction::kill_uvicorn_main_app);
    EXPECT_EQ(steps[3].image, "python");
    EXPECT_EQ(steps[4].action, CleanupAction::kill_uvicorn_main_app);
    EXPECT_EQ(steps[4].image, "pythonw");
}

// The environment of a process the shell started (its backend or the backend's children).
const Strings kShellEnv{"PATH", "ZALTOR_SECURITY_TOKEN", "ZALTOR_EDITION", "ZALTOR_SHELL"};

// The mark of a shell that has ended: no process of pid 4000 runs in the fake tables.
const zaltor::platform::ShellMark kEndedShell{4000, 5, "zaltor"};

// A process of the table, carrying `mark`.
ProcessEntry marked(int pid, std::string image, std::string command_line,
                    std::optional<zaltor::platform::ShellMark> mark = kEndedShell) {
    // The entry holds the names of the environment variables without their values. `same_user`
    // keeps its default here; the case about another user's process clears it by hand.
    return {.pid = pid,
            .image_name = std::move(image),
            .command_line = std::move(command_line),
            .environment_names = kShellEnv,
            .shell = std::move(mark)};
}

// A build for the triple "tt", with a fake process table.
struct TripleTt : zaltor::testing::TestContext {
    // Declared before `table`, which is built from it: members are initialised in declaration
    // order, so swapping the two would hand the table a null log.
    std::shared_ptr<zaltor::testing::CallLog> log = std::make_shared<zaltor::testing::CallLog>();
    zaltor::testing::FakeProcessTable table{log};
    TripleTt() {
        platform.target_triple = "tt";
        // The platform keeps a pointer to this object's own member, so the object must outlive
        // each use of `platform`, and a copy would still point at the first object's table.
        platform.processes = &table;
    }
};

// On a platform whose executables end in ".exe" and whose interpreters are named exactly,
// the steps and their matches follow the platform, not the Linux names.
TEST(CleanupTable, ImagesFollowThePlatformsNamingAndMatcher) {
    TripleTt windows_like;
    auto& platform = windows_like.platform;
    platform.target_triple = "x86_64-pc-windows-msvc";
    platform.executable_name = [](std::string_view stem) { return std::string(stem) + ".exe"; };
    // The two rules differ in who adds the suffix. For an interpreter the step holds the stem, so
    // "python" has to become "python.exe" before comparing; a backend image already has its suffix
    // from `executable_name` and is compared as it is.
    platform.image_matches = [](std::string_view image, std::string_view wanted,
                                zaltor::platform::ImageRule rule) {
        return rule == zaltor::platform::ImageRule::interpreter
                   ? image == std::string(wanted) + ".exe"
                   : image == wanted;
    };
    // Built after the hooks above are replaced, because the image names in the steps come from the
    // triple and `executable_name` that the platform holds at this moment.
    const auto steps = zaltor::cleanup_steps(platform);
    EXPECT_EQ(steps[1].image, "zaltor_backend-x86_64-pc-windows-msvc.exe");
    EXPECT_EQ(steps[2].image, "zaltor_backend.exe");
    // Two pairs, each with one match and one near miss. Pid 21 fails because "zaltor_backend"
    // lacks ".exe". Pid 23 has a fitting command line, but "python3" is not "python.exe" under the
    // exact rule.
    const std::vector<ProcessEntry> procs{
        marked(20, "zaltor_backend.exe", ""),
        marked(21, "zaltor_backend", ""),
        marked(22, "python.exe", "python -m uvicorn main:app"),
        marked(23, "python3", "python3 -m uvicorn main:app"),
    };
    EXPECT_EQ(zaltor::cleanup_targets(platform, steps[2], procs), std::vector<int>{20});
    EXPECT_EQ(zaltor::cleanup_targets(platform, steps[3], procs), std::vector<int>{22});
}

TEST(CleanupTable, WhichProcessesEachStepRemoves) {
    // All entries carry the mark of an ended shell, so ownership lets them all through and the
    // image name and command line alone decide. Most rows are near misses: 12 has a longer name,
    // 14 the words in the wrong order, 15 no "main:app", 16 a different interpreter.
    const std::vector<ProcessEntry> procs{
        marked(10, "zaltor_backend-x86_64-unknown-linux-gnu", "/opt/z/zaltor_backend-x86_64..."),
        marked(11, "zaltor_backend", "zaltor_backend --port 8001"),
        marked(12, "zaltor_backend_old", "zaltor_backend"),
        marked(13, "python3.11", "python3 -m uvicorn main:app --port 8001"),
        marked(14, "python3", "python3 main:app uvicorn"),  // main:app before uvicorn
        marked(15, "python", "python uvicorn"),
        marked(16, "node", "node uvicorn main:app"),
        marked(17, "pythonw", "pythonw -m uvicorn x.main:app"),
        marked(18, "python3", "python3 -m uvicornmain:app"),
        marked(19, "zaltor_custom", "zaltor_custom"),
    };
    TripleTt linux_x86;
    auto& platform = linux_x86.platform;
    platform.target_triple = "x86_64-unknown-linux-gnu";
    if (!kExe.empty()) {
        GTEST_SKIP() << "Linux image names and interpreter families; the Windows rules are "
                        "tested with the Windows platform object (tests/win32)";
    }
    const auto steps = zaltor::cleanup_steps(platform);
    // Backend images are compared whole: the triple-suffixed name of pid 10 does not count for the
    // plain step below, nor does "zaltor_backend_old" of pid 12.
    EXPECT_EQ(zaltor::cleanup_targets(platform, steps[1], procs), std::vector<int>{10});
    EXPECT_EQ(zaltor::cleanup_targets(platform, steps[2], procs), std::vector<int>{11});
    // The command line needs "uvicorn" with "main:app" somewhere after it, not as separate words:
    // "x.main:app" (17) and "uvicornmain:app" (18) both pass. The stem "python" covers a family of
    // names here, so "python3.11" (13) and "pythonw" (17) belong to it.
    EXPECT_EQ(zaltor::cleanup_targets(platform, steps[3], procs), (std::vector<int>{13, 17, 18}));
    // Pid 17 is a target of both interpreter steps, while the plain and versioned "python" names
    // are not targets of the narrower "pythonw".
    EXPECT_EQ(zaltor::cleanup_targets(platform, steps[4], procs), std::vector<int>{17});
    // The first step works on the child's process group, not on entries of the table, so it yields
    // no pids even when the table is full of leftovers.
    EXPECT_TRUE(zaltor::cleanup_targets(platform, steps[0], procs).empty());
}

// Whose backend each process is, and so whether the sweep (and the port check) may stop it:
// only this shell's own and the leftovers of shells that have ended, never the backend of a
// running shell, another user's process or a namesake without a mark.
TEST(CleanupRule, OnlyThisShellsBackendAndLeftoversOfEndedShellsAreStopped) {
    using zaltor::BackendOwner;
    using zaltor::platform::ShellMark;
    TripleTt tt;
    // Maps the pid of each running process to its start time. A mark names a running shell when
    // both agree: {2000, 40} does, while {3000, 50} does not, because the process that now has pid
    // 3000 started at 99.
    tt.table.started = {{2000, 40}, {2100, 41}, {3000, 99}};
    const ShellMark own = tt.table.own_mark();
    const std::string backend = "zaltor_backend" + kExe;
    const std::string python = "python" + kExe;
    // `owner` and `stopped` are separate because ownership alone does not condemn a process: the
    // "sleep" child belongs to an ended shell, yet no step names its image, so it stays. A start
    // time of 0 in a mark never equals the 40 of pid 2000 and so reads as ended. A differing pid
    // space makes the mark worthless, since its pid would be looked up among the wrong processes.
    const struct {
        const char* what;
        ProcessEntry process;
        BackendOwner owner;
        bool stopped;
    } cases[] = {
        {"this shell's own child", marked(1, backend, "x", own), BackendOwner::this_shell, true},
        {"what this shell's backend started", marked(2, python, "python -m uvicorn main:app", own),
         BackendOwner::this_shell, true},
        {"a leftover of an ended shell", marked(3, backend, "x", kEndedShell),
         BackendOwner::ended_shell, true},
        {"the backend of a running shell of another edition",
         marked(4, backend, "x", ShellMark{2000, 40, "cavrel"}), BackendOwner::running_shell,
         false},
        {"the backend of a running shell of the same edition, other user folders",
         marked(5, backend, "x", ShellMark{2100, 41, "zaltor"}), BackendOwner::running_shell,
         false},
        {"another user's backend, its shell ended",
         [] {
             // The mark is the one that elsewhere makes a process a leftover to be stopped, so
             // this case shows that the user check outranks the mark.
             ProcessEntry p = marked(6, "zaltor_backend" + kExe, "x", kEndedShell);
             p.same_user = false;
             return p;
         }(),
         BackendOwner::nobody, false},
        {"a namesake without a mark", marked(7, backend, "x", std::nullopt), BackendOwner::nobody,
         false},
        {"a mark whose pid now belongs to another process, started later",
         marked(8, backend, "x", ShellMark{3000, 50, "zaltor"}), BackendOwner::ended_shell, true},
        {"a mark of this shell's pid from a shell that held it before",
         marked(9, backend, "x", ShellMark{own.pid, own.started - 1, "zaltor"}),
         BackendOwner::ended_shell, true},
        {"a mark saying its shell had ended already",
         marked(10, backend, "x", ShellMark{2000, 0, "zaltor"}), BackendOwner::ended_shell, true},
        {"a leftover's child of another name", marked(11, "sleep" + kExe, "sleep 30", kEndedShell),
         BackendOwner::ended_shell, false},
        {"a mark from another pid namespace (a container's shell)",
         marked(12, backend, "x", ShellMark{4000, 5, "zaltor", tt.table.space + 1}),
         BackendOwner::nobody, false},
        {"a mark from this pid namespace",
         marked(13, backend, "x", ShellMark{4000, 5, "zaltor", tt.table.space}),
         BackendOwner::ended_shell, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zaltor::backend_owner(tt.table, c.process), c.owner);
        EXPECT_EQ(zaltor::is_ours_to_stop(tt.platform, c.process), c.stopped);
        // The single process is offered to each step in turn and the hits are joined. This ties
        // the two paths together: the sweep must reach the same verdict as `is_ours_to_stop`, or
        // one of them would stop a process that the other protects.
        bool swept = false;
        for (const auto& step : zaltor::cleanup_steps(tt.platform)) {
            swept |= !zaltor::cleanup_targets(tt.platform, step, {c.process}).empty();
        }
        EXPECT_EQ(swept, c.stopped);
    }
}

// A shell that cannot read its own start time gives no mark: one without it would tell every
// other shell that this one has ended.
TEST(CleanupRule, AShellWithoutItsOwnStartTimeGivesNoMark) {
    struct NoOwnStart : zaltor::testing::FakeProcessTable {
        using FakeProcessTable::FakeProcessTable;
        // Answers nothing for any pid, this process's own included, as when the system does not
        // give out the start time.
        std::optional<std::uint64_t> start_time(int) override { return std::nullopt; }
    };
    NoOwnStart unknown(std::make_shared<zaltor::testing::CallLog>());
    EXPECT_FALSE(zaltor::own_shell_mark(unknown, "zaltor"));

    // The counterpart with a readable start time: pid, start time and pid space are taken from the
    // process table, and the edition is passed through from the caller.
    zaltor::testing::FakeProcessTable known(std::make_shared<zaltor::testing::CallLog>());
    const auto mark = zaltor::own_shell_mark(known, "cavrel");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->pid, known.self);
    EXPECT_EQ(mark->started, known.self_started);
    EXPECT_EQ(mark->edition, "cavrel");
    EXPECT_EQ(mark->pid_space, known.space);
}

TEST(CleanupRule, TheMarkRoundTripsAndMalformedMarksAreNone) {
    using zaltor::platform::parse_shell_mark;
    // The numbers are chosen for width: 123456789012 does not fit in 32 bits and 4026531836 does
    // not fit in a signed 32-bit integer, so a field that is too narrow would fail the round trip.
    // The underscore in the edition must survive as well.
    const zaltor::platform::ShellMark mark{4242, 123456789012ULL, "zaltor_essential", 4026531836};
    const auto back = parse_shell_mark(zaltor::platform::format_shell_mark(mark));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->started, 123456789012ULL);
    EXPECT_EQ(back->edition, "zaltor_essential");
    EXPECT_EQ(back->pid_space, 4026531836u);
    // A mark needs all four colon-separated fields, a pid above zero and plain digits in its
    // numbers. "42:1:z" is one field short, "42:1x:0:z" has a stray letter after a valid number,
    // and "42:-1:0:z" must not wrap round to a huge unsigned start time.
    for (const char* bad : {"", "4242", "4242:1", "42:1:z", "x:1:0:z", "0:1:0:z", "-3:1:0:z",
                            "42:-1:0:z", "42::0:z", ":1:0:z", "42:1x:0:z", "42:1:y:z"}) {
        EXPECT_FALSE(parse_shell_mark(bad)) << bad;
    }
}

// The process table, the HTTP hook, the sleep hook and the fake child all write to the one shared
// `log`, so a test can check the order of steps across all of them by comparing a single list.
struct StopFixture : ::testing::Test {
    zaltor::testing::FakeApp app;
    std::shared_ptr<zaltor::testing::CallLog> log = std::make_shared<zaltor::testing::CallLog>();
    zaltor::testing::FakeProcessTable table{log};
    std::vector<HttpRequest> requests;
    zaltor::testing::TestContext test;
    // Refers into `test`, so it has to be declared after it. Changes made to `test.platform` later
    // in a test are meant to be seen by the code that gets this context.
    const zaltor::BackendServices& context = test.context;

    StopFixture() {
        zaltor::platform::Platform& platform = test.platform;
        // The request is recorded and then fails, so the tests that use this hook also show that a
        // refused shutdown request does not keep the stop from going on to terminate the child.
        platform.http = [this](const HttpRequest& r) {
            requests.push_back(r);
            log->add("shutdown_request");
            return Result<HttpResponse>::failure("Connection refused");
        };
        // Only notes the length of the pause, which keeps the tests fast and makes the waiting
        // time itself something to check.
        platform.sleep = [this](std::chrono::milliseconds d) {
            log->add("pause:" + std::to_string(d.count()));
        };
        platform.processes = &table;
        platform.target_triple = "tt";
        // This shell's backend's child, two leftovers, a namesake without a mark and the
        // backend of another running shell: the sweep removes the first three.
        table.started = {{2000, 40}};
        table.entries = {marked(501, "zaltor_backend-tt" + kExe, "a", table.own_mark()),
                         marked(502, "zaltor_backend" + kExe, "b"),
                         marked(503, "python" + kExe, "python -m uvicorn main:app"),
                         {504, "python" + kExe, "python -m uvicorn main:app --reload", {"PATH"}},
                         marked(505, "zaltor_backend" + kExe, "c",
                                zaltor::platform::ShellMark{2000, 40, "cavrel"})};
    }

    // Puts a fake child into the app's managed slot and makes its group the sole listener on the
    // port, which is the condition for the shutdown request to be sent. Call it before the stop.
    // The returned slot is shared with the app, so a test can look at it afterwards.
    std::shared_ptr<zaltor::BackendProcess> register_child(int pid) {
        auto slot = std::make_shared<zaltor::BackendProcess>();
        slot->child = std::make_unique<zaltor::testing::FakeChild>(pid, log);
        app.state().manage(slot);
        test.platform.port_listeners = zaltor::testing::only_group_listens(pid);
        return slot;
    }
};

TEST_F(StopFixture, AsksWaitsTerminatesWaitsThenSweepsInOrder) {
    auto slot = register_child(4321);
    testing::internal::CaptureStdout();
    zaltor::stop_backend(context, app);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[App] Backend arrêté\n");

    // The table is listed afresh for each of the four image steps, so a process that an earlier
    // step removed is not found again. The first three lists yield 501, 502 and 503; the last, for
    // "pythonw", yields nothing. Pids 504 (no mark) and 505 (running shell) must not appear.
    EXPECT_EQ(log->entries(), (Strings{"shutdown_request", "pause:500", "terminate:4321",
                                       "wait:4321", "kill_group:4321", "list", "kill:501", "list",
                                       "kill:502", "list", "kill:503", "list"}));
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.host, "localhost");
    EXPECT_EQ(r.port, 8001);
    EXPECT_EQ(r.path, "/api/shutdown");
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(
        r.headers,
        (std::vector<std::pair<std::string, std::string>>{{"X-Zaltor-Source", "window-close"}}));
    EXPECT_EQ(r.total_timeout, std::chrono::milliseconds(2000));
    // The stop takes the child out of the slot, so a later stop finds the slot empty and does
    // nothing.
    EXPECT_FALSE(slot->child);
}

// The shutdown request goes only to this run's backend: once it has ended, or while another
// program listens beside it, whoever holds the port is asked nothing (the stop goes on).
TEST_F(StopFixture, TheShutdownRequestGoesOnlyToThisRunsBackend) {
    using zaltor::platform::PortListener;
    // `in_group` is left unset in both listeners, because it depends on the group asked for; the
    // hook below fills it in for each query.
    const PortListener ours{.pid = 4321, .group = 4321, .reaches_v4 = true};
    const PortListener stranger{.pid = 0, .reaches_v6 = true};  // another user's, unreadable
    struct Case {
        const char* what;
        bool ended;
        std::vector<PortListener> listeners;
        bool asked;
    };
    // Two conditions must hold together for the request: the child is still running, and its group
    // is the sole listener. The last case meets the second but not the first: a group id may be
    // reused after the child's end, so a match proves nothing then.
    const Case cases[] = {
        {"running, alone on the port", false, {ours}, true},
        {"running, another user on [::1] beside it", false, {ours, stranger}, false},
        {"running, not listening", false, {}, false},
        {"ended, the port free", true, {}, false},
        {"ended, another user on the port", true, {stranger}, false},
        {"ended, its group id listening again", true, {ours}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log belongs to the fixture and grows over all cases, so the position is remembered
        // and only the entries after it are judged.
        const std::size_t before = log->entries().size();
        // A new app for each case, because a stop leaves its slot without a child and the next
        // case needs one.
        zaltor::testing::FakeApp fresh;
        auto child = std::make_unique<zaltor::testing::FakeChild>(4321, log);
        child->ending->how =
            c.ended ? std::optional(zaltor::platform::ChildExit{.code = 1}) : std::nullopt;
        auto slot = std::make_shared<zaltor::BackendProcess>();
        slot->child = std::move(child);
        fresh.state().manage(slot);
        test.platform.port_listeners = [&c](int, int group) {
            std::vector<PortListener> all = c.listeners;
            // Works on a copy, so the case's own list stays as written. The test for `group > 0`
            // keeps a listener whose group is unknown from matching a query without a group.
            for (PortListener& l : all) l.in_group = group > 0 && l.group == group;
            return all;
        };
        testing::internal::CaptureStdout();
        zaltor::stop_backend(context, fresh);
        testing::internal::GetCapturedStdout();
        const Strings all = log->entries();
        const Strings entries(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // `asked` is compared as a number: true demands exactly one request and false none, so a
        // repeated request would fail as well.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "shutdown_request"), c.asked);
        // Holds in all cases, including those where the child has already ended: withholding the
        // request must not skip the rest of the stop.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "terminate:4321"), 1);
    }
}

TEST_F(StopFixture, NothingHappensWithoutAChildOrASlot) {
    testing::internal::CaptureStdout();
    zaltor::stop_backend(context, app);  // no slot registered
    app.state().manage(std::make_shared<zaltor::BackendProcess>());
    zaltor::stop_backend(context, app);  // empty slot
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The fixture's table does hold leftovers that a sweep would remove, so an empty log shows
    // that without a child the sweep does not run at all, not that it found nothing.
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(StopFixture, MainCloseRequestStopsTheBackendAndExitsZero) {
    register_child(99);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = -1;
    // The fake app's exit throws `ExitCalled` instead of ending the test process. The handler
    // therefore leaves through the exception, and the captured output has to be read after the
    // catch.
    try {
        zaltor::on_window_event(context, app, *app.get_window("main"),
                                {zaltor::shell::WindowEventKind::close_requested});
    } catch (const zaltor::testing::ExitCalled& e) {
        code = e.code;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "[App] Fermeture demandée - arrêt du backend...\n[App] Backend arrêté\n");
    EXPECT_EQ(err.rfind("[Diagnostic] CloseRequested recu a ", 0), 0u) << err;
    // Index 2 follows the shutdown request (0) and the pause (1), so the close runs the same
    // ordered stop as a direct call.
    EXPECT_EQ(log->entries().at(2), "terminate:99");
}

TEST_F(StopFixture, MainCloseWithoutBackendExitsAtOnce) {
    app.state().manage(std::make_shared<zaltor::BackendProcess>());
    testing::internal::CaptureStdout();
    EXPECT_THROW(zaltor::on_window_event(context, app, *app.get_window("main"),
                                         {zaltor::shell::WindowEventKind::close_requested}),
                 zaltor::testing::ExitCalled);
    // The announcement comes before the look at the slot, so it appears even with nothing to stop;
    // the line saying that the backend has stopped must be missing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[App] Fermeture demandée - arrêt du backend...\n");
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(StopFixture, DiagnosticsOnlyForTheMainWindow) {
    register_child(5);
    zaltor::testing::FakeWindow splash("splashscreen");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // An `ExitCalled` from these calls would not be caught and would fail the test, so the loop
    // also shows that the splash window's close does not end the process here, where no start
    // progress is managed.
    for (auto kind : {zaltor::shell::WindowEventKind::close_requested,
                      zaltor::shell::WindowEventKind::destroyed,
                      zaltor::shell::WindowEventKind::focus_changed}) {
        zaltor::on_window_event(context, app, splash, {kind, true});
    }
    auto& main = *app.get_window("main");
    zaltor::on_window_event(context, app, main,
                            {zaltor::shell::WindowEventKind::focus_changed, true});
    zaltor::on_window_event(context, app, main,
                            {zaltor::shell::WindowEventKind::focus_changed, false});
    zaltor::on_window_event(context, app, main, {zaltor::shell::WindowEventKind::destroyed});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Child 5 is registered and running, so the empty log means that neither focus changes nor the
    // destroyed event of the main window stops the backend.
    EXPECT_TRUE(log->entries().empty());

    // The whole text must match, so a line caused by the splash window would fail it. Present-day
    // counts of 100 ns since 1601 have 18 digits, as has the count for 1970.
    const std::regex lines(
        "\\[Diagnostic\\] Focused=true a [0-9]{18}\n"
        "\\[Diagnostic\\] Focused=false a [0-9]{18}\n"
        "\\[Diagnostic\\] Destroyed recu a [0-9]{18}\n");
    EXPECT_TRUE(std::regex_match(err, lines)) << err;
}

TEST_F(StopFixture, DiagnosticsAreStampedWithThePlatformsWallClock) {
    // One second after the Unix epoch adds 10,000,000 intervals of 100 ns to 116444736000000000,
    // which gives the stamp expected below.
    test.platform.wall_clock = [] { return std::chrono::system_clock::time_point{} + 1s; };
    testing::internal::CaptureStderr();
    zaltor::on_window_event(context, app, *app.get_window("main"),
                            {zaltor::shell::WindowEventKind::destroyed});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Diagnostic] Destroyed recu a 116444736010000000\n");
}

// The process's end as the handlers ask for it: the exit status, or -1 when it goes on.
template <class F>
int exit_code_of(F&& handler) {
    // Only `ExitCalled` is turned into a status; any other exception passes through and fails the
    // test. The cases below expect exit codes 0 and 1, so -1 is free to mean that the handler
    // returned.
    try {
        handler();
    } catch (const zaltor::testing::ExitCalled& e) {
        return e.code;
    }
    return -1;
}

// A close of the splash window (the user's, whatever its form) and a termination request
// from the system, in each phase of the start, with and without a started backend.
TEST(StopPhases, SplashCloseAndTerminationInEachPhase) {
    using zaltor::StartPhase;
    enum class Trigger { splash_close, termination };
    const std::string announce = "[App] Fermeture demandée - arrêt du backend...\n";
    const std::string stopped = "[App] Backend arrêté\n";
    struct Case {
        const char* name;
        Trigger trigger;
        StartPhase phase;
        bool backend;
        int code;  // -1: the process goes on
        std::string out;
    };
    // The exit code is 1 solely when the splash window is closed after a failed start; a
    // termination request gives 0 in each phase. Without a backend nothing is printed before the
    // hand-over, while after it the announcement still appears, without the line that confirms the
    // stop.
    const Case cases[] = {
        {"cancel while starting", Trigger::splash_close, StartPhase::starting, true, 0,
         announce + stopped},
        {"cancel before any launch", Trigger::splash_close, StartPhase::starting, false, 0, ""},
        {"leave after a failure", Trigger::splash_close, StartPhase::failed, true, 1,
         announce + stopped},
        {"leave after a failure without backend", Trigger::splash_close, StartPhase::failed, false,
         1, ""},
        {"the hand-over's own close", Trigger::splash_close, StartPhase::handed_over, true, -1, ""},
        {"signal while starting", Trigger::termination, StartPhase::starting, true, 0,
         announce + stopped},
        {"signal before any launch", Trigger::termination, StartPhase::starting, false, 0, ""},
        {"signal after a failure", Trigger::termination, StartPhase::failed, true, 0,
         announce + stopped},
        {"signal after the hand-over", Trigger::termination, StartPhase::handed_over, true, 0,
         announce + stopped},
        {"signal after the hand-over without backend", Trigger::termination,
         StartPhase::handed_over, false, 0, announce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zaltor::testing::FakeApp app;
        auto log = std::make_shared<zaltor::testing::CallLog>();
        zaltor::testing::FakeProcessTable table(log);
        zaltor::testing::TestContext test;
        test.platform.processes = &table;
        test.platform.http = [log](const HttpRequest&) {
            log->add("shutdown_request");
            return Result<HttpResponse>::failure("Connection refused");
        };
        test.platform.sleep = [](std::chrono::milliseconds) {};
        test.platform.port_listeners = zaltor::testing::only_group_listens(42);
        auto slot = std::make_shared<zaltor::BackendProcess>();
        // The slot is managed in any case and only its child is optional, so "without backend"
        // means an empty slot, not a missing one.
        if (c.backend) slot->child = std::make_unique<zaltor::testing::FakeChild>(42, log);
        app.state().manage(slot);
        auto progress = std::make_shared<zaltor::StartProgress>();
        // The phase is set directly, before the app gets the object, so each case starts in its
        // phase without running a real start.
        progress->phase = c.phase;
        app.state().manage(progress);
        zaltor::testing::FakeWindow splash("splashscreen");

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = exit_code_of([&] {
            if (c.trigger == Trigger::splash_close) {
                zaltor::on_window_event(test.context, app, splash,
                                        {zaltor::shell::WindowEventKind::close_requested});
            } else {
                zaltor::on_termination_request(test.context, app);
            }
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        // The text is dropped, but it must be fetched: this ends the capture, and the next round
        // could not begin a new one while this one is active.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);

        const Strings entries = log->entries();
        const bool asked =
            std::find(entries.begin(), entries.end(), "shutdown_request") != entries.end();
        const bool killed =
            std::find(entries.begin(), entries.end(), "terminate:42") != entries.end();
        // The backend is to be stopped exactly when the process ends and there is a backend. For
        // the hand-over's own close the code is -1, so the child must be neither asked nor
        // terminated and must stay in its slot.
        const bool stops = c.code >= 0 && c.backend;
        EXPECT_EQ(asked, stops);
        EXPECT_EQ(killed, stops);
        // The slot's mutex guards both `child` and `closed`, so they are read under it.
        std::lock_guard lock(slot->mutex);
        EXPECT_EQ(slot->child == nullptr, stops || !c.backend);
        // Once the process is ending, nothing may start a backend any more.
        EXPECT_EQ(slot->closed, c.code >= 0);
    }
}

TEST(WallClock, CountsHundredNanosecondIntervalsSince1601) {
    using namespace std::chrono;
    // The Unix epoch lies 11,644,473,600 seconds after the start of 1601; times 10,000,000
    // intervals per second this is the expected value.
    EXPECT_EQ(zaltor::raw_wall_clock(system_clock::time_point{}), 116444736000000000ULL);
    // The second adds 10,000,000 intervals and the 3 microseconds add 30, so a conversion that
    // rounds to whole milliseconds or seconds would fail here.
    EXPECT_EQ(zaltor::raw_wall_clock(system_clock::time_point{seconds(1)} + microseconds(3)),
              116444736010000030ULL);
}

}  // namespace
