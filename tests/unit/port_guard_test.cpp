// Port 8001 for our backend only: the check before the launch and the readiness wait, with a
// fake listener lookup, a fake process table and a real loopback server answering "ready".
#include <gtest/gtest.h>

#include <httplib.h>
#include <fstream>

#include "backend/port_guard.h"
#include "backend/readiness.h"
#include "backend/shell_name.h"
#include "http_test_server.h"
#include "support/fake_process.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using zaltor::Result;
using zaltor::platform::HttpRequest;
using zaltor::platform::HttpResponse;
using zaltor::platform::PortListener;
using Strings = std::vector<std::string>;

// A backend entry made by `marked` carries both names. A case below gives a process only one of
// them and no mark, and that process is treated as a stranger.
const Strings kShellEnv{"ZALTOR_EDITION", "ZALTOR_SHELL"};
// The mark of a shell that has ended (no process 4000 runs in the fake tables), and of a
// running one (process 2000, started at 40).
const zaltor::platform::ShellMark kEndedShell{4000, 5, "zaltor"};
// The start value is part of the identity, beside the pid: a fake table must list process 2000
// with start 40 for this shell to count as running.
const zaltor::platform::ShellMark kRunningShell{2000, 40, "zaltor_essential"};

// Builds a process table entry as a shell of ours would leave it. Only pid, image name and mark
// vary. `image_path` keeps its default, so a test about the place of an installation sets it
// afterwards.
zaltor::platform::ProcessEntry marked(int pid, std::string image,
                                      std::optional<zaltor::platform::ShellMark> mark) {
    return {.pid = pid,
            .image_name = std::move(image),
            .command_line = "zaltor_backend",
            .environment_names = kShellEnv,
            .shell = std::move(mark)};
}
// The plain backend's image name in this build's process table ("zaltor_backend.exe" on Windows).
const std::string kBackendImage = std::string("zaltor_backend") + ZALTOR_TEST_EXE_SUFFIX;

TEST(PortGuard, TheErrorTextNamesWhatCouldBeRead) {
    // Each row gives less than the one before: name and pid, then pid alone, then nothing. The
    // parentheses vanish when both are missing, and the group never appears in the text.
    const struct {
        PortListener holder;
        std::string text;
    } cases[] = {
        {{.pid = 42, .name = "nginx", .group = 42},
         "Le port 8001 est déjà utilisé par un autre programme (nginx, pid 42)"},
        {{.pid = 42, .name = ""}, "Le port 8001 est déjà utilisé par un autre programme (pid 42)"},
        {{}, "Le port 8001 est déjà utilisé par un autre programme"},
    };
    for (const auto& c : cases) EXPECT_EQ(zaltor::port_taken_text(8001, c.holder), c.text);
}

// Another shell is named by the edition its mark carries, else (where a mark names no edition)
// by the edition manifest of the installation its backend lies in, whichever layout it uses.
TEST(PortGuard, AnotherShellIsNamedAsItsUserKnowsIt) {
    zaltor::testing::TestContext ctx;
    zaltor::testing::TempDir dir;
    // The manifest sits at the top of the installation. A backend in `resources/binaries/backend`
    // must find it three folders further up, a single-file backend right beside itself.
    // `elsewhere` also lies under the same top folder but belongs to no layout, so its manifest
    // must not be used.
    const std::filesystem::path app = dir.path() / "Cavrel";
    std::filesystem::create_directories(app / "resources" / "binaries" / "backend");
    std::filesystem::create_directories(app / "elsewhere");
    std::ofstream(app / "edition_manifest.json") << R"({"id": "cavrel", "display_name": "Cavrel"})";
    const auto unmarked_at = [](const std::filesystem::path& image) {
        // The entry keeps the mark of a running shell and loses only the edition text. That is the
        // state in which the name has to come from the manifest.
        zaltor::platform::ProcessEntry p = marked(9, kBackendImage, kRunningShell);
        p.shell->edition.clear();
        p.image_path = image;
        return p;
    };
    // The rows go down the order of preference: the catalogue's display name, the raw edition when
    // the catalogue lacks it ("labo_x"), the manifest's display name, and last the image name.
    const struct {
        const char* what;
        zaltor::platform::ProcessEntry backend;
        std::string name;
    } cases[] = {
        {"an edition of the catalogue", marked(9, kBackendImage, kRunningShell),
         "Zaltor Essential"},
        {"an edition the catalogue does not know",
         marked(9, kBackendImage, zaltor::platform::ShellMark{2000, 40, "labo_x"}), "labo_x"},
        {"the installation's manifest, backend folder layout",
         unmarked_at(app / "resources" / "binaries" / "backend" / kBackendImage), "Cavrel"},
        {"the installation's manifest, single file beside it", unmarked_at(app / kBackendImage),
         "Cavrel"},
        {"outside any layout", unmarked_at(app / "elsewhere" / kBackendImage), kBackendImage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zaltor::shell_display_name(ctx.platform.files, c.backend), c.name) << c.what;
    }
}

// Lookups, process table calls, requests and pauses all go into one shared log, so a test can
// check their order across services and not only that each happened. The log is declared before
// the table that is built from it.
struct BeforeLaunch : ::testing::Test {
    std::shared_ptr<zaltor::testing::CallLog> log = std::make_shared<zaltor::testing::CallLog>();
    zaltor::testing::FakeProcessTable table{log};
    zaltor::testing::FakeWindow splash{"splashscreen"};
    // What listens on the port, one answer per lookup (the last one repeats).
    std::vector<std::optional<PortListener>> listeners;
    std::size_t lookups = 0;
    zaltor::PortGuardOptions options;
    zaltor::testing::TestContext test;
    zaltor::platform::Platform& platform = test.platform;

    BeforeLaunch() {
        // The group is logged with the port, so "lookup:8001:0" also shows that the caller asked
        // with group 0, when no backend has been started yet.
        platform.port_listener = [this](int port, int group) -> std::optional<PortListener> {
            log->add("lookup:" + std::to_string(port) + ":" + std::to_string(group));
            // The index stops at the last answer: with two answers, the lookups take 0, 1, 1, 1
            // and so on. A test must set at least one answer; with none, size() - 1 wraps to the
            // largest value, the index stays 0 and at() throws.
            const auto& answer = listeners.at(std::min(lookups++, listeners.size() - 1));
            return answer;
        };
        // The platform keeps a plain pointer, so the table has to live as long as the platform
        // uses it. Both are members of this fixture.
        platform.processes = &table;
        platform.target_triple = "tt";
        // The shutdown request is logged and then refused, so a stop has to go on without a polite
        // answer from the backend.
        platform.http = [this](const HttpRequest& r) {
            log->add("request:" + r.method + " " + r.host + ":" + std::to_string(r.port) + r.path);
            return Result<HttpResponse>::failure("refused");
        };
        // Pauses are recorded and not waited for, which keeps the tests quick and makes the length
        // of each pause checkable.
        platform.sleep = [this](std::chrono::milliseconds d) {
            log->add("pause:" + std::to_string(d.count()));
        };
    }

    // Runs the check with both output streams captured and hands the texts back through the
    // parameters, overwriting what they held.
    zaltor::Status run(std::string& out, std::string& err) {
        CaptureStdout();
        CaptureStderr();
        zaltor::Status result = zaltor::clear_port_before_launch(test.context, splash, options);
        out = GetCapturedStdout();
        err = GetCapturedStderr();
        return result;
    }
};

TEST_F(BeforeLaunch, AFreePortChangesNothing) {
    listeners = {std::nullopt};
    std::string out, err;
    EXPECT_TRUE(run(out, err));
    // A single lookup settles it: the process table is not even listed when nobody listens.
    EXPECT_EQ(log->entries(), Strings{"lookup:8001:0"});
    EXPECT_EQ(out + err, "");
    EXPECT_TRUE(splash.calls().empty());
}

TEST_F(BeforeLaunch, ALeftoverBackendIsStoppedAndTheStartGoesOn) {
    // The group (690) differs from the pid (700) on purpose of the check below: the log must show
    // that the kill is addressed to the group of the listener.
    listeners = {PortListener{.pid = 700, .name = kBackendImage, .group = 690}, std::nullopt};
    // The mark names process 4000, which the table does not list as started, so the shell that
    // launched this backend is gone and the backend may be stopped.
    table.entries = {marked(700, kBackendImage, kEndedShell)};
    std::string out, err;
    EXPECT_TRUE(run(out, err));
    EXPECT_EQ(out, "[FastAPI] Ancien backend sur le port 8001 (pid 700) : arrêt\n");
    EXPECT_TRUE(splash.calls().empty());
    // The process list is read before anything is sent, since it decides whether the holder is
    // ours. Then come the shutdown request, a pause of 500 ms, the kill of the group, and a second
    // lookup whose empty answer lets the start go on.
    EXPECT_EQ(log->entries(),
              (Strings{"lookup:8001:0", "list", "request:POST localhost:8001/api/shutdown",
                       "pause:500", "kill_group:690", "lookup:8001:0"}));
}

// Whatever holds the port, unless it is ours to stop, stays untouched and ends the start: the
// backend of another running shell is named by that shell's edition.
TEST_F(BeforeLaunch, AnythingElseStopsTheStartAndNothingIsKilled) {
    zaltor::testing::TempDir dir;
    // An installation of ours, as the Windows table marks a backend (by place and parent,
    // without the edition).
    const auto install = dir.path() / "Cavrel Site";
    std::filesystem::create_directories(install / "binaries");
    // The real file service writes the manifest to disk; the check itself still runs on the
    // platform of the fixture.
    zaltor::platform::Platform os = zaltor::platform::os_platform();
    ASSERT_TRUE(os.files.write_file_atomically(
        install / "edition_manifest.json", R"({"id": "cavrel", "display_name": "Cavrel Lab"})"));
    // The mark has a pid and a start but an empty edition, so the name "Cavrel Lab" can only come
    // from the manifest, found from the image path set next.
    zaltor::platform::ProcessEntry by_place =
        marked(705, kBackendImage, zaltor::platform::ShellMark{2000, 40, ""});
    by_place.image_path = install / "binaries" / kBackendImage;

    const std::string other = "fastapi_thread: port_in_use_by_other_program";
    const std::string shell = "fastapi_thread: port_in_use_by_running_shell";
    // `step` is the trace line and tells strangers from running shells; `text` is the message for
    // the user. The first three rows each miss one condition for being stopped: no mark, nothing
    // of ours at all, or a mark on a process of another name. The fourth has an empty holder, so
    // the text carries neither name nor pid. The last three are backends whose shell still runs,
    // and differ only in where the name comes from.
    const struct {
        const char* what;
        PortListener holder;
        std::vector<zaltor::platform::ProcessEntry> table;
        std::string step;
        std::string text;
    } cases[] = {
        {"a server of the same name without the shell's mark",
         {.pid = 700, .name = "zaltor_backend", .group = 700},
         {{700, "zaltor_backend", "zaltor_backend", {"PATH", "ZALTOR_EDITION"}}},
         other,
         "Le port 8001 est déjà utilisé par un autre programme (zaltor_backend, pid 700)"},
        {"someone's development server",
         {.pid = 701, .name = "python3.11", .group = 701},
         {{701, "python3.11", "python3 -m uvicorn main:app --reload", {"PATH"}}},
         other,
         "Le port 8001 est déjà utilisé par un autre programme (python3.11, pid 701)"},
        {"a program carrying an ended shell's mark but of another name",
         {.pid = 702, .name = "node", .group = 702},
         {marked(702, "node", kEndedShell)},
         other,
         "Le port 8001 est déjà utilisé par un autre programme (node, pid 702)"},
        {"another user's program",
         {},
         {},
         other,
         "Le port 8001 est déjà utilisé par un autre programme"},
        {"the backend of another running shell",
         {.pid = 703, .name = kBackendImage, .group = 703},
         {marked(703, kBackendImage, kRunningShell)},
         shell,
         "Le port 8001 est déjà utilisé par un autre programme (Zaltor Essential, pid 703)"},
        {"a running shell of an edition the catalogue does not know",
         {.pid = 704, .name = kBackendImage, .group = 704},
         {marked(704, kBackendImage, zaltor::platform::ShellMark{2000, 40, "lab_custom"})},
         shell,
         "Le port 8001 est déjà utilisé par un autre programme (lab_custom, pid 704)"},
        {"a running shell known by its installation",
         {.pid = 705, .name = kBackendImage, .group = 705},
         {by_place},
         shell,
         "Le port 8001 est déjà utilisé par un autre programme (Cavrel Lab, pid 705)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The window, the call log and the process table are new for each row, so an event or a
        // kill from one row cannot be counted in the next.
        zaltor::testing::FakeWindow window{"splashscreen"};
        auto calls = std::make_shared<zaltor::testing::CallLog>();
        zaltor::testing::FakeProcessTable processes{calls};
        processes.entries = c.table;
        // Process 2000 started at 40, which matches the mark of the running shell. Process 4000 is
        // absent, so the mark on "node" is that of an ended one.
        processes.started = {{2000, 40}};
        platform.processes = &processes;
        // The same holder is returned whatever the port, the group or the number of lookups, and
        // nothing is logged. The log of the fixture can then only be filled by a request or a
        // pause.
        platform.port_listener = [&](int, int) { return std::optional<PortListener>(c.holder); };
        CaptureStdout();
        CaptureStderr();
        const zaltor::Status result =
            zaltor::clear_port_before_launch(test.context, window, options);
        EXPECT_EQ(GetCapturedStdout(), "");
        // The trace step, then the text.
        const std::string err = GetCapturedStderr();
        // The trace line is matched from its closing bracket on, which leaves out the prefix
        // before it.
        EXPECT_NE(err.find("] " + c.step + "\n"), std::string::npos) << err;
        EXPECT_TRUE(err.ends_with("\n" + c.text + "\n")) << err;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.text);
        EXPECT_EQ(window.events(), Strings{"loading-error:" + c.text});
        // rfind with position 0 matches only at the start of the entry, so listing the processes
        // is allowed while any call that begins with "kill" fails the test.
        for (const auto& call : calls->entries())
            EXPECT_EQ(call.rfind("kill", 0), std::string::npos);
        EXPECT_TRUE(log->entries().empty());  // no shutdown request
    }
}

TEST_F(BeforeLaunch, APortStillHeldAfterTheStopIsNotOurs) {
    // The first lookup finds our leftover and the later ones find "nc", because the last answer
    // repeats. The stop has worked, yet the port is still not free.
    listeners = {PortListener{.pid = 700, .name = kBackendImage, .group = 700},
                 PortListener{.pid = 800, .name = "nc", .group = 800}};
    table.entries = {marked(700, kBackendImage, kEndedShell)};
    // Bounds the lookups after the stop. The second answer repeats, so without a limit the port
    // would never look free.
    options.checks_until_free = 2;
    std::string out, err;
    const zaltor::Status result = run(out, err);
    ASSERT_FALSE(result);
    // The error names the holder found after the stop (nc, 800) and not the backend that was
    // stopped (700).
    EXPECT_EQ(result.error(), "Le port 8001 est déjà utilisé par un autre programme (nc, pid 800)");
    EXPECT_TRUE(err.ends_with("\n" + result.error() + "\n")) << err;
    EXPECT_EQ(splash.events(), Strings{"loading-error:" + result.error()});
}

// The readiness wait against a real loopback server that answers ready: the answer counts only
// when the listener belongs to the backend's group.
struct ReadyWait : ::testing::Test {
    // The HTTP side is real and only the listener lookup is faked by each test. That separates the
    // two conditions: the server would always answer ready, so a failed wait comes from who is
    // said to own the port.
    zaltor::testing::LoopbackServer server;
    zaltor::testing::FakeWindow splash{"splashscreen"};
    zaltor::ReadinessOptions options;
    zaltor::testing::TestContext test;
    zaltor::platform::Platform& platform = test.platform;

    ReadyWait() {
        // The route is registered before the server starts, so the first request already finds it.
        server.server().Get("/api/ready", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ready": true})", "application/json");
        });
        server.start();
        // The port is taken from the started server and passed to the context, so the wait asks
        // this server and not a backend on the usual port.
        test.context.address.port = server.port();
        options.attempts = 3;
        // Pauses between attempts cost no time here.
        platform.sleep = [](std::chrono::milliseconds) {};
        // Sets the group the answering listener must belong to. The fakes below give either this
        // group or another one such as 900.
        options.backend_group = 500;
    }

    // Can be called more than once in a test: it reads the platform and the options as they are at
    // that moment.
    Result<int> wait() {
        return zaltor::wait_for_server(platform, test.trace, test.context.address, splash, options);
    }
};

TEST_F(ReadyWait, OurBackendsAnswerCounts) {
    platform.port_listener = [](int, int group) {
        // The fake returns the group it was asked about and says the holder is in it, as the
        // lookup would for a child of the backend (pid 501 in group 500).
        return std::optional<PortListener>(
            {.pid = 501, .name = "zaltor_backend", .group = group, .in_group = true});
    };
    const auto ready = wait();
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ(ready.value(), 1);
}

TEST_F(ReadyWait, AForeignListenerEndsTheWaitWithItsError) {
    // Foreign from the first look, or only once the answer came (it started listening during
    // the wait).
    for (const int foreign_from : {1, 2}) {
        // Restarted for each pass, so that `foreign_from` counts from the first look of that wait.
        int looks = 0;
        platform.port_listener = [&](int, int) -> std::optional<PortListener> {
            // With 1, the first look gives 1 < 1, false, and the stranger is there at once. With
            // 2, the first look gives 1 < 2 and nobody listens; the second gives 2 < 2 and finds
            // the stranger, although the server has answered ready.
            if (++looks < foreign_from) return std::nullopt;
            return PortListener{.pid = 900, .name = "python3", .group = 900};
        };
        const auto ready = wait();
        ASSERT_FALSE(ready) << foreign_from;
        // The message carries the port actually waited on, which here is that of the test server.
        EXPECT_EQ(ready.error(), "Le port " + std::to_string(server.port()) +
                                     " est déjà utilisé par un autre programme (python3, pid 900)");
    }
}

// Once the backend has answered, each loopback family is the backend's or the shell's: the
// shell binds what the backend does not serve, and a family bound by somebody else (who may
// listen there later) or a foreign listener ends the start.
TEST(PortHold, EachLoopbackFamilyIsTheBackendsOrTheShells) {
    using zaltor::platform::IpFamily;
    using zaltor::platform::ReserveOutcome;
    constexpr int kGroup = 500;
    // `in_group` is left out in these listeners because the fake lookup works it out from the
    // group it is asked about.
    const PortListener v4{.pid = 501, .group = kGroup, .reaches_v4 = true};
    const PortListener v6{.pid = 501, .group = kGroup, .reaches_v6 = true};
    const PortListener wildcard{
        .pid = 502, .group = kGroup, .reaches_v4 = true, .reaches_v6 = true};
    // The group differs from kGroup, and only IPv6 is reached, so this listener can stand beside
    // an IPv4 backend on the same port.
    const PortListener stranger{.pid = 900, .name = "python3", .group = 900, .reaches_v6 = true};
    const std::string taken = "Le port 8001 est déjà utilisé par un autre programme";
    // A row describes the machine as seen through two services, who listens and what binding each
    // family gives, and then the expected end. An empty `error` selects the success branch of the
    // test; `held` is compared only there.
    struct Case {
        const char* what;
        std::vector<PortListener> listeners;
        ReserveOutcome v4, v6;            // what binding each family gives
        std::vector<PortListener> later;  // the second look, when it differs
        std::string error;                // empty: held
        std::size_t held;                 // sockets kept
    };
    // A family that cannot be bound is fine when the backend listens on it, or when the machine
    // lacks it. The same in_use with no listener of the backend on that family means somebody else
    // has it, and the error has no name to give. In the last row IPv6 was reserved, yet the hold
    // still fails, because the second look shows a stranger.
    const Case cases[] = {
        {"IPv4 backend: [::1] held",
         {v4},
         ReserveOutcome::in_use,
         ReserveOutcome::reserved,
         {},
         "",
         1},
        {"both families", {v4, v6}, ReserveOutcome::in_use, ReserveOutcome::in_use, {}, "", 0},
        {"dual-stack wildcard",
         {wildcard},
         ReserveOutcome::in_use,
         ReserveOutcome::in_use,
         {},
         "",
         0},
        {"no IPv6 on the machine",
         {v4},
         ReserveOutcome::in_use,
         ReserveOutcome::unavailable,
         {},
         "",
         0},
        {"[::1] bound by somebody, not listening",
         {v4},
         ReserveOutcome::in_use,
         ReserveOutcome::in_use,
         {},
         taken,
         0},
        {"a stranger listens on [::1]",
         {v4, stranger},
         ReserveOutcome::in_use,
         ReserveOutcome::in_use,
         {},
         taken + " (python3, pid 900)",
         0},
        {"a stranger starts listening meanwhile",
         {v4},
         ReserveOutcome::in_use,
         ReserveOutcome::reserved,
         {v4, stranger},
         taken + " (python3, pid 900)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zaltor::testing::TestContext test;
        int looks = 0;
        test.platform.port_listeners = [&](int port, int group) {
            EXPECT_EQ(port, 8001);
            // The first look returns `listeners`. From the second on, `later` is returned if the
            // row has one, and otherwise the same list again.
            std::vector<PortListener> all =
                (++looks > 1 && !c.later.empty()) ? c.later : c.listeners;
            // Membership is computed from the group in the question, so a hold that asks with the
            // wrong group would see its own backend as a stranger.
            for (PortListener& l : all) l.in_group = l.group == group;
            return all;
        };
        // Keeps the families in the order they were asked for. On success both are expected once,
        // IPv4 first, even when the backend already serves one of them.
        std::vector<IpFamily> asked;
        test.platform.reserve_port = [&](int, IpFamily family) {
            asked.push_back(family);
            const ReserveOutcome outcome = family == IpFamily::v4 ? c.v4 : c.v6;
            // The socket stays null unless the outcome is reserved, so counting the kept sockets
            // shows that nothing is stored for in_use or unavailable.
            zaltor::platform::PortReserve r{.outcome = outcome, .socket = nullptr};
            if (outcome == ReserveOutcome::reserved) {
                r.socket = std::make_unique<zaltor::platform::PortReservation>();
            }
            return r;
        };
        auto held = zaltor::hold_port_for_backend(test.platform, 8001, kGroup);
        if (c.error.empty()) {
            ASSERT_TRUE(held) << held.error();
            // One socket is kept for each reserved family: in the first row IPv4 is in use by the
            // backend and IPv6 reserved, which gives 1.
            EXPECT_EQ(held.value().size(), c.held);
            EXPECT_EQ(asked, (std::vector<IpFamily>{IpFamily::v4, IpFamily::v6}));
        } else {
            ASSERT_FALSE(held);
            EXPECT_EQ(held.error(), c.error);
        }
    }
}

// The readiness wait takes the hold once the backend has answered, into the backend's slot.
TEST_F(ReadyWait, TheHoldIsKeptInTheBackendsSlot) {
    // Two lookups need an answer in this test: this one serves the wait for readiness, and the
    // list below serves the hold that follows it.
    platform.port_listener = [](int, int group) {
        return std::optional<PortListener>({.pid = 501, .group = group, .in_group = true});
    };
    platform.port_listeners = zaltor::testing::only_group_listens(500);
    int reserved = 0;
    // Both families are given as reserved, whatever the listeners say, so the count of calls and
    // the number of sockets in the slot should both be 2.
    platform.reserve_port = [&](int, zaltor::platform::IpFamily) {
        ++reserved;
        return zaltor::platform::PortReserve{
            .outcome = zaltor::platform::ReserveOutcome::reserved,
            .socket = std::make_unique<zaltor::platform::PortReservation>()};
    };
    // The options keep only a pointer to the slot, so it must outlive each wait made with them.
    // The sockets belong to the slot once the wait has succeeded.
    zaltor::BackendProcess slot;
    options.hold_port_in = &slot;
    const auto ready = wait();
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ(reserved, 2);
    EXPECT_EQ(slot.port_hold.size(), 2u);

    // Bound by somebody else: no hand-over.
    platform.reserve_port = [](int, zaltor::platform::IpFamily family) {
        // IPv6 cannot be bound, and the listener set below reaches IPv4 only, so no backend
        // accounts for it. That alone must fail the wait, although the server still answers ready.
        return zaltor::platform::PortReserve{
            .outcome = family == zaltor::platform::IpFamily::v6
                           ? zaltor::platform::ReserveOutcome::in_use
                           : zaltor::platform::ReserveOutcome::reserved,
            .socket = nullptr};
    };
    platform.port_listeners = [](int, int group) {
        return std::vector<PortListener>{
            {.pid = 501, .group = 500, .in_group = group == 500, .reaches_v4 = true}};
    };
    EXPECT_FALSE(wait());
}

}  // namespace
