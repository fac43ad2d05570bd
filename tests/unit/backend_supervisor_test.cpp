// The supervisor's whole run with fakes: windows, spawner, readiness answers and pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/backend_stop.h"
#include "backend/backend_watch.h"
#include "backend/quoted_path.h"
#include "backend/security_token.h"
#include "backend/supervision.h"
#include "backend/supervisor.h"
#include "backend/user_actions.h"
#include "platform/os/os_services.h"
#include "startup/startup.h"
#include "support/fake_process.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

namespace fs = std::filesystem;
using zaltor::Result;
using zaltor::platform::HttpRequest;
using zaltor::platform::HttpResponse;
using Strings = std::vector<std::string>;

// Defined before kTarget on purpose: globals of one source file are initialised in the order they
// are written, and kTarget is built from this string.
const std::string kTriple = ZALTOR_TEST_TARGET_TRIPLE;
// This build's backend file names for the base name "zb" (".exe" on Windows).
const std::string kTarget = "zb-" + kTriple + ZALTOR_TEST_EXE_SUFFIX;
// The name without the triple is the one put in a "backend" folder. The single file directly in
// the application folder uses kTarget instead, so the name and place of the file choose the layout
// under test.
const std::string kPlain = std::string("zb") + ZALTOR_TEST_EXE_SUFFIX;
// SHA-256 of zero bytes. install_single_file writes an empty binary, so a manifest with this value
// matches it and lets the run get past the integrity check.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The parent folders come first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the content is on disk before the supervisor looks for
// it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Drives run_supervisor against recorded effects. Windows keep their own calls, while the child,
// the pauses and the process table write to the one shared log, so their relative order can be
// checked. Each test gets a fresh fixture and can replace a platform function before the run.
class Supervisor : public ::testing::Test {
  protected:
    zaltor::testing::TempDir dir;
    zaltor::testing::FakeApp app;
    std::shared_ptr<zaltor::testing::FakeWindow> splash =
        std::make_shared<zaltor::testing::FakeWindow>("splashscreen");
    std::shared_ptr<zaltor::BackendProcess> slot = std::make_shared<zaltor::BackendProcess>();
    std::shared_ptr<zaltor::testing::CallLog> log = std::make_shared<zaltor::testing::CallLog>();
    std::vector<zaltor::platform::SpawnOptions> spawned;
    std::shared_ptr<zaltor::StartProgress> progress = std::make_shared<zaltor::StartProgress>();
    int ready_at = 1;  // attempt that answers ready; 0: never
    // Counts requests over the whole test and is not reset between starts. With ready_at = 1 a
    // second start is therefore ready at its first request too, since 2 >= 1.
    int attempts = 0;
    // How the fake child ends, once the test ends it.
    std::shared_ptr<zaltor::testing::FakeChild::Ending> child_end;

    // The token "tok" and the value "lan" come back as the first two environment entries of the
    // launch. The window is looked up and the aggregate built anew at each call, so a test can
    // change the language or the log path in its copy.
    zaltor::SupervisorInputs inputs() {
        return {splash, app.get_window("main"), "en", "tok", "lan", slot, progress, {}};
    }

    zaltor::StartPhase phase() const { return progress->phase.load(); }

    // The application folder is the test's folder; every outside effect is faked.
    zaltor::testing::TestContext test;
    // A reference into test, so test has to stay declared above it: members are initialised in
    // declaration order.
    zaltor::BackendServices& context = test.context;

    Supervisor() {
        context.exe_dir = dir.path();
        context.edition.backend_name = "zb";
        context.edition.id = "zaltor_x";
        zaltor::platform::Platform& platform = test.platform;
        platform.spawn = [this](const zaltor::platform::SpawnOptions& o) {
            // The options are kept whole, so a test can read the environment and also call the
            // output callback after the run has returned.
            spawned.push_back(o);
            auto child = std::make_unique<zaltor::testing::FakeChild>(77, log);
            // Taken before the child is moved out to the supervisor. The shared ending is then the
            // test's only handle for making that child end, and it is replaced at each launch.
            child_end = child->ending;
            return Result<std::unique_ptr<zaltor::platform::ChildProcess>>::success(
                std::move(child));
        };
        platform.http = [this](const HttpRequest&) {
            ++attempts;
            // With ready_at = 3, attempts 1 and 2 answer "{}" and attempt 3 answers ready. The
            // status is 200 either way, so readiness has to be read from the body. With 0 the
            // first condition stays false and no attempt is ready.
            const bool ready = ready_at != 0 && attempts >= ready_at;
            return Result<HttpResponse>::success({200, ready ? R"({"ready":true})" : "{}"});
        };
        // Records the length instead of waiting, which lets a test check a fifteen-second pause
        // without spending the time.
        platform.sleep = [this](std::chrono::milliseconds d) {
            log->add("pause:" + std::to_string(d.count()));
        };
    }

    // An empty manifest text leaves the manifest file out altogether rather than writing an empty
    // one.
    void install_single_file(const std::string& manifest) {
        write(dir.path() / kTarget, "");
        if (!manifest.empty()) write(dir.path() / "backend.manifest.json", manifest);
    }

    Strings main_calls() { return app.window("main")->calls(); }
    // Counts in calls(), where events carry an "emit:" prefix, so an event cannot be mistaken for
    // the plain "close" entry.
    long closes() {
        const Strings calls = splash->calls();
        return std::count(calls.begin(), calls.end(), "close");
    }
};

// The events sent before the backend is launched, in the form events() gives them, without
// "emit:". The language sent is "en" while the status texts are French: they do not follow the
// language input.
const Strings kOpening{"set-language:en", "loading-status:Initialisation d'Zaltor...",
                       "loading-status:Démarrage du serveur..."};

// The step names of the "[BOOT] [   n ms] step" echo lines, without a "(took n ms)" ending.
Strings trace_steps(const std::string& err) {
    Strings steps;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // Other standard error lines, such as "[ERREUR] ...", are skipped.
        if (line.rfind("[BOOT] [", 0) != 0) continue;
        // The 5 is the length of " ms] ", so the step starts right after it.
        std::string step = line.substr(line.find(" ms] ") + 5);
        // Only the " (took " ending is cut. Details that belong to the step, such as "size=0 MB"
        // or "attempt=1", stay in its name.
        if (const auto took = step.find(" (took "); took != std::string::npos) step.resize(took);
        steps.push_back(step);
    }
    return steps;
}

// The first list is taken by value, so extending it leaves kOpening unchanged for the next test.
Strings concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Supervisor, NormalStartReadyAtFirstAttempt) {
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(zaltor::run_supervisor(context, inputs()));
    EXPECT_EQ(
        trace_steps(testing::internal::GetCapturedStderr()),
        (Strings{"fastapi_thread: enter", "fastapi_thread: before_integrity_resolution",
                 "fastapi_thread: integrity_check_start",
                 "verify_backend_integrity: sha256_start size=0 MB",
                 "verify_backend_integrity: sha256_done", "fastapi_thread: integrity_check_ok",
                 "fastapi_thread: before_spawn", "fastapi_thread: spawn_returned",
                 "fastapi_thread: wait_for_server_start", "wait_for_server: ready attempt=1",
                 "fastapi_thread: server_ready outcome=ready", "fastapi_thread: navigate_eval_ok",
                 "fastapi_thread: main_window_shown"}));

    EXPECT_EQ(splash->calls(), concat(Strings{"emit:set-language:en",
                                              "emit:loading-status:Initialisation d'Zaltor...",
                                              "emit:loading-status:Démarrage du serveur...",
                                              "emit:loading-status:Démarrage du serveur... (1/40)",
                                              "emit:loading-status:Serveur prêt !",
                                              "emit:loading-status:Chargement de l'interface..."},
                                      {"close"}));
    EXPECT_EQ(main_calls(),
              (Strings{"show", "eval:window.location.replace('http://localhost:8001/')", "focus"}));
    EXPECT_EQ(log->entries(), (Strings{"pause:200", "pause:800"}));
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].working_dir, dir.path());
    ASSERT_GE(spawned[0].env_additions.size(), 3u);
    EXPECT_EQ(spawned[0].env_additions[0].second, "tok");
    EXPECT_EQ(spawned[0].env_additions[1].second, "lan");
    EXPECT_EQ(spawned[0].env_additions[2].second, "zaltor_x");
    // Then, where other shells read it, the shell's mark: this process, as the system's table
    // knows it, and the edition.
    auto& table = zaltor::platform::system_process_table();
    if (table.reads_marks_from_environment()) {
        ASSERT_EQ(spawned[0].env_additions.size(), 4u);
        EXPECT_EQ(spawned[0].env_additions[3].first, "ZALTOR_SHELL");
        EXPECT_EQ(spawned[0].env_additions[3].second,
                  std::to_string(table.own_pid()) + ":" +
                      std::to_string(table.start_time(table.own_pid()).value_or(0)) + ":" +
                      std::to_string(table.pid_space()) + ":zaltor_x");
    } else {
        EXPECT_EQ(spawned[0].env_additions.size(), 3u);
    }
    EXPECT_EQ(phase(), zaltor::StartPhase::handed_over);
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->child);
    EXPECT_EQ(slot->child->pid(), 77);
}

// The backend of another running shell as the port check finds it: process 703, whose mark
// names process 2000, which still runs.
struct OtherShellOnThePort {
    zaltor::testing::FakeProcessTable table{std::make_shared<zaltor::testing::CallLog>()};
    int lookups = 0;

    explicit OtherShellOnThePort(zaltor::platform::Platform& platform) {
        table.entries = {{.pid = 703,
                          .image_name = std::string("zaltor_backend") + ZALTOR_TEST_EXE_SUFFIX,
                          .command_line = "zaltor_backend",
                          .environment_names = {"ZALTOR_EDITION", "ZALTOR_SHELL"},
                          .shell = zaltor::platform::ShellMark{2000, 40, "zaltor_essential"}}};
        table.started = {{2000, 40}};
        platform.processes = &table;
        platform.port_listener = [this](int, int) {
            ++lookups;
            return std::optional<zaltor::platform::PortListener>(
                {.pid = 703, .name = "zaltor_backend", .group = 703});
        };
    }
};

// Whatever holds the port, a missing backend is reported as the launch reports it: the port is
// looked at only once a backend has been found.
TEST_F(Supervisor, NothingInstalledEndsWithTheLaunchError) {
    for (const bool port_held : {false, true}) {
        SCOPED_TRACE(port_held ? "another shell's backend on the port" : "the port free");
        zaltor::testing::TestContext run;
        run.context.exe_dir = dir.path();
        run.context.edition = context.edition;
        run.platform.spawn = test.platform.spawn;
        std::optional<OtherShellOnThePort> other;
        if (port_held) other.emplace(run.platform);
        const auto window = std::make_shared<zaltor::testing::FakeWindow>("splashscreen");
        zaltor::SupervisorInputs in = inputs();
        in.splash = window;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(zaltor::run_supervisor(run.context, in));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string text = "Backend introuvable (ni standalone ni onefile) dans " +
                                 zaltor::quoted_path(dir.path());
        EXPECT_EQ(out, "[FastAPI] Repertoire application: " + zaltor::quoted_path(dir.path()) +
                           "\n[FastAPI] Mode PRODUCTION (release build)\n");
        EXPECT_EQ(window->events(),
                  concat(kOpening, {"loading-error:Impossible de démarrer le serveur: " + text}));
        EXPECT_NE(err.find("[ERREUR] " + text + "\n"), std::string::npos) << err;
        EXPECT_NE(err.find("Erreur au lancement de FastAPI: " + text + "\n"), std::string::npos);
        const Strings steps = trace_steps(err);
        EXPECT_EQ(Strings(steps.end() - 2, steps.end()),
                  (Strings{"fastapi_thread: before_spawn", "fastapi_thread: spawn_failed"}));
        if (other) {
            EXPECT_EQ(other->lookups, 0);
        }
        EXPECT_TRUE(spawned.empty());
        EXPECT_TRUE(main_calls().empty());
        EXPECT_EQ(attempts, 0);
        EXPECT_EQ(phase(), zaltor::StartPhase::failed);
        std::lock_guard lock(slot->mutex);
        EXPECT_FALSE(slot->child);
    }
}

// With a backend installed, the port is checked between the layout's lines and the start: a port
// held by another running shell's backend ends the start with the port's text, nothing started.
TEST_F(Supervisor, APortHeldByAnotherShellEndsTheStartOnceTheBackendIsFound) {
    write(dir.path() / "backend" / kPlain, "");
    OtherShellOnThePort other(test.platform);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zaltor::run_supervisor(context, inputs()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text =
        "Le port 8001 est déjà utilisé par un autre programme (Zaltor Essential, pid 703)";
    EXPECT_TRUE(out.ends_with("[FastAPI] Mode STANDALONE (legacy) detecte: " +
                              zaltor::quoted_path(dir.path() / "backend") + "\n"))
        << out;
    const Strings steps = trace_steps(err);
    EXPECT_EQ(
        Strings(steps.end() - 2, steps.end()),
        (Strings{"fastapi_thread: before_spawn", "fastapi_thread: port_in_use_by_running_shell"}));
    EXPECT_EQ(splash->events(), concat(kOpening, {"loading-error:" + text}));
    EXPECT_EQ(err.find("Erreur au lancement de FastAPI"), std::string::npos) << err;
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
}

// The backend is given the shell's mark only where other shells read it from its environment.
TEST_F(Supervisor, TheMarkIsGivenOnlyWhereTheProcessTableReadsIt) {
    write(dir.path() / "backend" / kPlain, "");
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "read from environments" : "known by place and parent");
        zaltor::testing::FakeProcessTable table(log);
        table.marks_in_environment = reads;
        test.platform.processes = &table;
        spawned.clear();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(zaltor::run_supervisor(context, inputs()));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(spawned.size(), 1u);
        Strings names;
        for (const auto& [name, value] : spawned[0].env_additions) names.push_back(name);
        Strings expected{"ZALTOR_SECURITY_TOKEN", "ZALTOR_NETWORK_MODE", "ZALTOR_EDITION"};
        if (reads) expected.push_back("ZALTOR_SHELL");
        EXPECT_EQ(names, expected);
        if (reads) {
            EXPECT_EQ(spawned[0].env_additions[3].second, "1000:77:4026531836:zaltor_x");
        }
    }
}

TEST_F(Supervisor, IntegrityFailureShowsTheMessagePausesFifteenSecondsAndNeverLaunches) {
    // Valid JSON, but an array and not an object, so the file parses and the missing sha256 field
    // is what gets reported.
    install_single_file("[1]");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zaltor::run_supervisor(context, inputs()));
    const std::string err = testing::internal::GetCapturedStderr();
    // The integrity message is shown as it is, without the "Impossible de démarrer le serveur: "
    // prefix that launch errors get.
    EXPECT_EQ(splash->events(),
              concat(kOpening, {"loading-error:[Integrity] Champ sha256 absent"}));
    EXPECT_NE(err.find("[Integrity] Champ sha256 absent\n"), std::string::npos) << err;
    // This is the only entry: the pause that leaves the message readable goes through the
    // platform's sleep, and no child ever wrote to the log.
    EXPECT_EQ(log->entries(), Strings{"pause:15000"});
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(Supervisor, SpawnFailureCarriesTheSystemText) {
    // A matching manifest is needed here, otherwise the run would stop at the integrity check and
    // not reach the failing spawn.
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    // Replaces the fixture's spawn, so spawned stays empty and child_end stays null in this test.
    test.platform.spawn = [](const zaltor::platform::SpawnOptions&) {
        return Result<std::unique_ptr<zaltor::platform::ChildProcess>>::failure(
            "Permission denied (os error 13)");
    };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zaltor::run_supervisor(context, inputs()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(splash->events(),
              concat(kOpening, {"loading-error:Impossible de démarrer le serveur: Permission "
                                "denied (os error 13)"}));
    EXPECT_NE(err.find("Erreur au lancement de FastAPI: Permission denied (os error 13)\n"),
              std::string::npos);
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    std::lock_guard lock(slot->mutex);  // the lock was released on the failure path
    EXPECT_FALSE(slot->child);
}

TEST_F(Supervisor, NeverReadyLeavesTheBackendRunningAndTheMainWindowHidden) {
    write(dir.path() / "backend" / kPlain, "");  // a backend folder: no integrity check
    ready_at = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zaltor::run_supervisor(context, inputs()));
    const std::string err = testing::internal::GetCapturedStderr();
    const Strings events = splash->events();
    // The 41 events are one status for each of the 40 attempts plus the final error. With the 3
    // opening events that makes 44: indexes 3 to 42 hold the statuses and 43 the error.
    ASSERT_EQ(events.size(), kOpening.size() + 41);
    EXPECT_EQ(events[kOpening.size() + 39], "loading-status:Démarrage du serveur... (40/40)");
    EXPECT_EQ(events.back(), "loading-error:Le serveur n'a pas pu démarrer dans le temps imparti");
    EXPECT_NE(err.find("Erreur au démarrage du serveur: Le serveur n'a pas pu démarrer dans le "
                       "temps imparti\n"),
              std::string::npos);
    // The check's message is still written to standard error in the folder layout, but it does not
    // stop the start: the 40 attempts take place.
    EXPECT_NE(err.find("[Integrity] Binaire non trouvé"), std::string::npos);
    EXPECT_EQ(attempts, 40);
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    EXPECT_TRUE(main_calls().empty());
    EXPECT_EQ(closes(), 0);
    std::lock_guard lock(slot->mutex);
    // Running out of attempts is not an end of the child, so it stays in the slot, where a later
    // stop can find it.
    EXPECT_TRUE(slot->child);
}

TEST_F(Supervisor, NavigationFailureKeepsTheSplashOpen) {
    write(dir.path() / "backend" / kPlain, "");
    // Both failures are set at once, and the splash must report the one from eval. The failed show
    // alone is not what ends the start.
    app.window("main")->fail_show = "not realised";
    app.window("main")->fail_eval = "page gone";
    EXPECT_FALSE(zaltor::run_supervisor(context, inputs()));
    EXPECT_EQ(splash->events().back(),
              "loading-error:Echec de navigation vers le backend : page gone");
    // The splash is where the error is shown and the main window has nothing loaded, so closing it
    // would leave the user without an explanation.
    EXPECT_EQ(closes(), 0);
    // A failed show does not stop the navigation attempt.
    EXPECT_EQ(main_calls(),
              (Strings{"show", "eval:window.location.replace('http://localhost:8001/')"}));
    EXPECT_EQ(log->entries(), Strings{"pause:200"});
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
}

// The main window's page process ended under the hand-over (it shares the splash's): the
// navigation waits for the page loaded again instead of failing the start, up to a limit.
struct NavigationRetryCase {
    int failures;  // evaluations refused because the page's process ended; 0: every one
    bool handed_over;
    long evals;
};

class NavigationRetry : public Supervisor,
                        public ::testing::WithParamInterface<NavigationRetryCase> {};

TEST_P(NavigationRetry, WaitsForThePageLoadedAgain) {
    const NavigationRetryCase& c = GetParam();
    write(dir.path() / "backend" / kPlain, "");
    auto main = app.window("main");
    main->fail_eval = zaltor::shell::page_gone_error;
    main->fail_eval_times = c.failures;
    EXPECT_EQ(static_cast<bool>(zaltor::run_supervisor(context, inputs())), c.handed_over);
    const Strings calls = main_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "eval:window.location.replace('http://localhost:8001/')"),
              c.evals);
    EXPECT_EQ(phase(),
              c.handed_over ? zaltor::StartPhase::handed_over : zaltor::StartPhase::failed);
    if (!c.handed_over) {
        EXPECT_EQ(splash->events().back(),
                  std::string("loading-error:Echec de navigation vers le backend : ") +
                      zaltor::shell::page_gone_error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NavigationRetry,
                         ::testing::Values(NavigationRetryCase{2, true, 3},
                                           NavigationRetryCase{zaltor::kNavigationRetries, true,
                                                               zaltor::kNavigationRetries + 1},
                                           NavigationRetryCase{0, false,
                                                               zaltor::kNavigationRetries + 1}));

// A close of the main window while the supervisor is still waiting: the shutdown takes the
// child out of the slot under its lock while the supervisor thread keeps polling.
TEST_F(Supervisor, ThreadsShutdownWhileWaiting) {
    write(dir.path() / "backend" / kPlain, "");
    ready_at = 0;
    // Atomic because the supervisor thread sets it and the test thread reads it. Requests start
    // after the launch, so once it is true there is a child for the shutdown to take.
    std::atomic<bool> polling{false};
    test.platform.http = [&](const HttpRequest&) {
        polling = true;
        return Result<HttpResponse>::failure("Connection refused");
    };
    // A short real sleep gives the shutdown a chance to run between attempts. It also writes
    // nothing to the log, which the check on the first entry below depends on.
    test.platform.sleep = [](std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // stop_backend is handed only the services and the application, so it has to find the slot in
    // the application's state.
    app.state().manage(slot);
    std::thread supervisor([&] { (void)zaltor::run_supervisor(context, inputs()); });
    while (!polling) std::this_thread::yield();

    // The shutdown's own services: its request refused, no pause, a fake process table.
    zaltor::testing::TestContext stopping;
    // Writes to the same log as the fake child, so what the stop does to either is recorded in one
    // sequence.
    zaltor::testing::FakeProcessTable table(log);
    stopping.platform.http = [](const HttpRequest&) {
        return Result<HttpResponse>::failure("refused");
    };
    stopping.platform.sleep = [](std::chrono::milliseconds) {};
    stopping.platform.processes = &table;
    testing::internal::CaptureStdout();
    zaltor::stop_backend(stopping.context, app);
    testing::internal::GetCapturedStdout();
    // Joined before anything is checked: the thread uses the fixture's members by reference and
    // must be done with them before the test ends.
    supervisor.join();

    const Strings entries = log->entries();
    // With the stop request refused, the stop has to turn to the process itself, and asking it to
    // terminate is the first thing logged.
    EXPECT_EQ(entries.front(), "terminate:77");
    std::lock_guard lock(slot->mutex);
    EXPECT_FALSE(slot->child);
}

// A backend that ends before it is ready: the wait stops at that attempt, the splash and
// standard error show why, and the start is a failure. The dead child stays in the slot so
// the stop that follows still sweeps up what it may have left.
TEST_F(Supervisor, ABackendThatEndsBeforeItIsReadyFailsTheStartAtOnce) {
    write(dir.path() / "backend" / kPlain, "");
    ready_at = 0;
    test.platform.http = [this](const HttpRequest&) {
        // The first request finds the child alive; the second one ends it and is itself refused.
        // The wait must then notice the end instead of going on to attempt 40, which is why
        // attempts is expected to stay at 2.
        if (++attempts == 2) {
            std::lock_guard lock(child_end->mutex);
            // The first member tells whether a signal ended the child, the second is the code, so
            // this is a plain exit with 3 and is reported as "code 3".
            child_end->how = zaltor::platform::ChildExit{false, 3};
        }
        return Result<HttpResponse>::failure("Connection refused");
    };
    zaltor::SupervisorInputs logged = inputs();
    // With a log path set, the failure text also names the log file, and the backend's output is
    // kept there.
    logged.backend_log = dir.path() / "backend.log";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zaltor::run_supervisor(context, logged));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text =
        "Le serveur s'est arrêté pendant le démarrage (code 3). Journal du serveur : " +
        (dir.path() / "backend.log").string();
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(splash->events().back(), "loading-error:" + text);
    EXPECT_NE(err.find("Erreur au démarrage du serveur: " + text + "\n"), std::string::npos);
    const Strings steps = trace_steps(err);
    // Only the tail is compared, since the steps before the wait are covered by the normal start.
    // The exit has its own step ahead of the general failure step.
    EXPECT_EQ(
        Strings(steps.end() - 3, steps.end()),
        (Strings{"fastapi_thread: wait_for_server_start", "wait_for_server: backend_exited code=3",
                 "fastapi_thread: wait_for_server_failed"}));
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    EXPECT_TRUE(main_calls().empty());
    {
        std::lock_guard lock(slot->mutex);
        EXPECT_TRUE(slot->child);
    }
    // The backend's output went to the log, with this run's token masked.
    ASSERT_EQ(spawned.size(), 1u);
    ASSERT_TRUE(spawned[0].output);
    testing::internal::CaptureStdout();
    // Calls the recorded callback by hand, as if the child had written a line. The token "tok"
    // must be masked both in the echo to standard output and in the file.
    spawned[0].output(zaltor::platform::OutputStream::out, "the tok here\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the *** here\n");
    // Read as binary so that the "\r\n" ending is seen as stored on each platform. The file's line
    // also has a time in front, hence the comparison of its end only.
    std::ifstream in(dir.path() / "backend.log", std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_TRUE(kept.str().ends_with(" ms] the *** here\r\n")) << kept.str();
}

// A stop that ran before the launch closes the slot: the supervisor then starts nothing.
TEST_F(Supervisor, NoLaunchOnceTheStopHasRun) {
    // A backend that could be launched is present, so the empty spawned list can only come from
    // the closed slot.
    write(dir.path() / "backend" / kPlain, "");
    slot->closed = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zaltor::run_supervisor(context, inputs()));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(attempts, 0);
    std::lock_guard lock(slot->mutex);
    EXPECT_FALSE(slot->child);
}

// After the hand-over the backend is looked at between pauses until it ends by itself; a stop
// by the shell (the slot closed, or the child taken out) is never taken for its end.
TEST(BackendWatch, TellsHowTheBackendEndedButNeverReportsTheShellsOwnStop) {
    using zaltor::platform::ChildExit;
    // The first two events end the child itself and must be reported; the last two are what a stop
    // by the shell does to the slot, and the watch must return without a value.
    enum class Event { exits, killed, slot_closed, child_taken };
    const struct {
        const char* name;
        Event event;
        std::optional<ChildExit> seen;
    } cases[] = {
        {"ends with code 3", Event::exits, ChildExit{false, 3}},
        {"killed by a signal", Event::killed, ChildExit{true, 9}},
        {"the shell's stop closed the slot", Event::slot_closed, std::nullopt},
        {"the shell's stop took the child", Event::child_taken, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<zaltor::testing::CallLog>();
        zaltor::BackendProcess slot;
        auto child = std::make_unique<zaltor::testing::FakeChild>(5, log);
        // Copied before the child moves into the slot, so the test can still end it from inside
        // the pause.
        auto ending = child->ending;
        slot.child = std::move(child);
        zaltor::testing::TestContext test;
        int pauses = 0;
        // The event comes during the second pause, while the slot is not locked.
        test.platform.sleep = [&](std::chrono::milliseconds d) {
            EXPECT_EQ(d, zaltor::kBackendWatchPause);
            // Nothing happens at the first pause, which shows that the watch goes on while the
            // child is alive.
            if (++pauses != 2) return;
            // The fake sleep runs on the watching thread, so the watch must have released this
            // mutex before pausing. If it held the lock, the shell's stop could not get at the
            // slot either.
            std::lock_guard lock(slot.mutex);
            switch (c.event) {
                case Event::exits:
                // Both cases set the same field; c.seen carries the difference between an exit
                // code and a signal.
                case Event::killed: {
                    std::lock_guard end(ending->mutex);
                    ending->how = c.seen;
                    break;
                }
                case Event::slot_closed:
                    slot.closed = true;
                    break;
                case Event::child_taken:
                    slot.child.reset();
                    break;
            }
        };
        const auto seen = zaltor::watch_backend(test.platform, slot);
        // Exactly two: the watch must return at its first look after the event, without a further
        // pause.
        EXPECT_EQ(pauses, 2);
        // Must be fatal on a mismatch, because both optionals are dereferenced below once seen has
        // a value.
        ASSERT_EQ(seen.has_value(), c.seen.has_value());
        if (seen) {
            EXPECT_EQ(seen->signaled, c.seen->signaled);
            EXPECT_EQ(seen->code, c.seen->code);
        }
    }
}

// The backend's end after the hand-over, in the menu's language: the trace step, the "[App]"
// line and the question over the main window; Quit runs the normal stop and ends with 0, and
// without an answer (no dialog) nothing is stopped.
struct LostCase {
    const char* name;
    std::string language;
    zaltor::platform::ChildExit how;
    std::vector<std::size_t> answers;
    bool user_acts_again;  // after a question left without an answer
    // The recorded call, in the form "ask:title|message|detail|buttons", with the buttons
    // separated by a comma.
    std::string question;
    std::string step;
    // The last line expected on standard error. It is the backend's end when the user quits, but
    // the failed question when no dialog could be shown.
    std::string line;
    int exit;  // -1: the process goes on
};

// GoogleTest finds this by its name and argument types and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const LostCase& c, std::ostream* out) {
    *out << c.name;
}

class BackendLost : public Supervisor, public ::testing::WithParamInterface<LostCase> {
  protected:
    zaltor::testing::FakeProcessTable table{log};
    int starts_handed_over = 0;
    bool user_acts_again = false;

    // The child of the latest start ends by itself at the first watch pause; the stop of
    // the shell closes the slot at the watch pause after a second hand-over.
    void end_backends_after_hand_over(const zaltor::platform::ChildExit& how) {
        test.platform.processes = &table;
        test.platform.sleep = [this, how](std::chrono::milliseconds d) {
            log->add("pause:" + std::to_string(d.count()));
            // A question left without an answer: the user acts again, or (when the test says
            // so) the shell stops meanwhile.
            if (d == zaltor::kQuestionAgainPause) {
                if (user_acts_again) return zaltor::note_user_action(app);
                std::lock_guard lock(slot->mutex);
                slot->closed = true;
                return;
            }
            if (d != zaltor::kBackendWatchPause || phase() != zaltor::StartPhase::handed_over) {
                return;
            }
            if (spawned.size() == 1) {
                std::lock_guard lock(child_end->mutex);
                child_end->how = how;
            } else {
                std::lock_guard lock(slot->mutex);
                slot->closed = true;
            }
        };
    }

    zaltor::SupervisorInputs inputs_in(const std::string& language) {
        zaltor::SupervisorInputs in = inputs();
        in.language = language;
        return in;
    }
};

// The end of the process as the supervision asks for it: the exit status, or -1.
int run_until_exit(const std::function<void()>& run) {
    try {
        run();
    } catch (const zaltor::testing::ExitCalled& e) {
        return e.code;
    }
    return -1;
}

TEST_P(BackendLost, IsTracedToldAndPutToTheUser) {
    const LostCase& c = GetParam();
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    context.edition.display_name = "Zaltor X";
    app.state().manage(slot);
    end_backends_after_hand_over(c.how);
    app.window("main")->answers = c.answers;
    user_acts_again = c.user_acts_again;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code =
        run_until_exit([&] { zaltor::supervise_backend(context, app, inputs_in(c.language)); });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, c.exit);
    EXPECT_EQ(main_calls().back(), c.question);
    const Strings steps = trace_steps(err);
    EXPECT_EQ(steps.back(), c.step);
    EXPECT_TRUE(err.ends_with(c.line)) << err;
    const Strings entries = log->entries();
    const bool stopped = std::find(entries.begin(), entries.end(), "terminate:77") != entries.end();
    EXPECT_EQ(stopped, c.exit == 0);
    if (c.exit == 0) {
        EXPECT_TRUE(
            out.ends_with("[App] Fermeture demandée - arrêt du backend...\n"
                          "[App] Backend arrêté\n"))
            << out;
    }
    EXPECT_EQ(spawned.size(), 1u);  // no restart
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendLost,
    ::testing::Values(
        LostCase{"FrenchQuit",
                 "fr",
                 {false, 3},
                 {zaltor::kQuitShell},
                 false,
                 "ask:Zaltor X|Le serveur s'est arrêté (code 3).|Redémarrez-le pour reprendre "
                 "votre travail, ou quittez l'application.|Redémarrer,Quitter",
                 "backend_watch: backend_exited code=3",
                 "[App] Le backend s'est arrêté de lui-même (code 3)\n",
                 0},
        LostCase{"EnglishQuit",
                 "en",
                 {true, 9},
                 {zaltor::kQuitShell},
                 false,
                 "ask:Zaltor X|The server stopped (signal 9).|Restart it to carry on, or quit "
                 "the application.|Restart,Quit",
                 "backend_watch: backend_exited signal=9",
                 "[App] Le backend s'est arrêté de lui-même (signal 9)\n",
                 0},
        LostCase{"NoDialog",
                 "fr",
                 {false, 0},
                 {},
                 false,
                 "ask:Zaltor X|Le serveur s'est arrêté (code 0).|Redémarrez-le pour reprendre "
                 "votre travail, ou quittez l'application.|Redémarrer,Quitter",
                 "backend_watch: backend_exited code=0",
                 "[App] Question impossible : no answer\n",
                 -1},
        // Dismissed without an answer: not a dead end, the question comes back at the user's
        // next act.
        LostCase{"DismissedThenAskedAgain",
                 "fr",
                 {false, 3},
                 {zaltor::testing::FakeWindow::dismissed, zaltor::kQuitShell},
                 true,
                 "ask:Zaltor X|Le serveur s'est arrêté (code 3).|Redémarrez-le pour reprendre "
                 "votre travail, ou quittez l'application.|Redémarrer,Quitter",
                 "backend_watch: backend_exited code=3",
                 "[App] Question impossible : dismissed\n",
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Restart: what the dead backend left is swept, a new splash window shows the whole start
// again with the run's one token (the registered one stays, no other is made), and the main
// window is sent to the front end of the new backend, which is then watched in turn.
TEST_F(BackendLost, RestartRunsAWholeNewStartWithTheSameToken) {
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    app.state().manage(slot);
    // The same value as in inputs(), registered beforehand, so that a second token made by the
    // restart would show up as a changed value or as the message looked for below.
    app.state().manage(std::make_shared<zaltor::SecurityToken>(zaltor::SecurityToken{"tok"}));
    end_backends_after_hand_over({false, 3});
    app.window("main")->answers = {zaltor::kRestartBackend};

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is -1 because the second watch ends with the slot closed, which counts as the
    // shell's own stop: no question is asked and no exit is requested.
    EXPECT_EQ(run_until_exit([&] { zaltor::supervise_backend(context, app, inputs()); }), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    const auto token = app.state().get<zaltor::SecurityToken>();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->value, "tok");
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[0].env_additions[0].second, "tok");
    EXPECT_EQ(spawned[1].env_additions[0].second, "tok");
    EXPECT_NE(out.find("[App] Redémarrage du backend...\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[Security] Token de securite genere"), std::string::npos) << out;

    // The dead backend's group and names were swept before the new start.
    const Strings entries = log->entries();
    const auto swept = std::find(entries.begin(), entries.end(), "kill_group:77");
    ASSERT_NE(swept, entries.end());
    // The first child had already ended, so its group is swept without a polite request. Both fake
    // children have id 77, so the zero also shows that the new backend was left alone.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "terminate:77"), 0);

    // A new splash window, the start's progress on it, then the hand-over.
    ASSERT_EQ(app.created.size(), 1u);
    const auto expected = zaltor::splash_window_options(context.edition);
    EXPECT_EQ(app.created[0].label, expected.label);
    EXPECT_EQ(app.created[0].url, expected.url);
    // Looked up by label, as the restart makes its own window. It must differ from the fixture's
    // splash, which the first hand-over closed.
    const auto second_splash = app.window("splashscreen");
    ASSERT_TRUE(second_splash);
    ASSERT_NE(second_splash, splash);
    EXPECT_EQ(second_splash->events(),
              concat(kOpening, {"loading-status:Démarrage du serveur... (1/40)",
                                "loading-status:Serveur prêt !",
                                "loading-status:Chargement de l'interface..."}));
    const std::string navigate = "eval:window.location.replace('http://localhost:8001/')";
    const Strings main = main_calls();
    // Three calls from the first hand-over, one question, then three from the second: 3 + 1 + 3 =
    // 7. The second hand-over therefore starts at index 4.
    ASSERT_EQ(main.size(), 7u);
    EXPECT_EQ(Strings(main.begin() + 4, main.end()), (Strings{"show", navigate, "focus"}));
    EXPECT_EQ(phase(), zaltor::StartPhase::handed_over);

    const Strings steps = trace_steps(err);
    // Two hand-overs but a single reported end: the second backend was watched until the slot
    // closed and must not be traced as having ended by itself.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "fastapi_thread: main_window_shown"), 2);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "backend_watch: backend_exited code=3"), 1);
}

// "Redémarrer" stops the dead backend's group only while its id is still the backend's: a
// process that got the pid since (another start time) is left alone; the backend itself, not
// yet reaped (the same start time), or no process under the id, is swept.
TEST_F(BackendLost, ARestartNeverStopsAProcessThatGotTheDeadBackendsPid) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> after_end;  // the start time under pid 77 once it ended
        bool swept;
    };
    const Case cases[] = {
        {"pid given to another process", 999, false},
        {"the backend, not yet reaped", 40, true},
        {"no process under the pid", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zaltor::dead_backend_group(table, 1, 40), false);  // never init's
        table.started = {{77, 40}};
        EXPECT_TRUE(zaltor::dead_backend_group(table, 77, 40));
        if (c.after_end) {
            table.started[77] = *c.after_end;
        } else {
            table.started.erase(77);
        }
        EXPECT_EQ(zaltor::dead_backend_group(table, 77, 40), c.swept);
    }
    // Whose start time was never read: only an empty id is swept.
    table.started = {{77, 40}};
    EXPECT_FALSE(zaltor::dead_backend_group(table, 77, std::nullopt));
    table.started.clear();
    EXPECT_TRUE(zaltor::dead_backend_group(table, 77, std::nullopt));
}

TEST_F(BackendLost, ARestartLeavesTheProcessThatReusedThePidAlone) {
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    app.state().manage(slot);
    end_backends_after_hand_over({false, 3});
    table.started = {{77, 40}};  // the backend, as the launch reads it
    const auto sleep = test.platform.sleep;
    test.platform.sleep = [&, sleep](std::chrono::milliseconds d) {
        sleep(d);
        // Once it has ended, another process of this user gets its pid.
        if (!child_end) return;
        std::lock_guard lock(child_end->mutex);
        if (child_end->how && spawned.size() == 1) table.started[77] = 999;
    };
    app.window("main")->answers = {zaltor::kRestartBackend};

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_until_exit([&] { zaltor::supervise_backend(context, app, inputs()); }), -1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(spawned.size(), 2u);  // the restart went on
    const Strings entries = log->entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "kill_group:77"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "kill:77"), 0);
}

// Once the backend has ended by itself, the port's loopback addresses are held by the shell
// before the user is asked (the page still shown reaches nobody else), and let go before the
// restart's launch, which holds them anew for the new backend.
TEST_F(BackendLost, TheDeadBackendsAddressesAreHeldUntilTheRestart) {
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    app.state().manage(slot);
    end_backends_after_hand_over({false, 3});
    test.platform.port_listeners = [this](int, int group) {
        const int pid = 77;
        return std::vector<zaltor::platform::PortListener>{
            {.pid = pid, .group = pid, .in_group = group == pid, .reaches_v4 = true}};
    };
    std::size_t held_while_asked = 0;
    test.platform.reserve_port = [this](int, zaltor::platform::IpFamily) {
        log->add("reserve");
        return zaltor::platform::PortReserve{
            .outcome = zaltor::platform::ReserveOutcome::reserved,
            .socket = std::make_unique<zaltor::platform::PortReservation>()};
    };
    app.window("main")->answers = {zaltor::kRestartBackend};
    app.window("main")->on_ask = [&] {
        std::lock_guard lock(slot->mutex);
        held_while_asked = slot->port_hold.size();
    };

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_until_exit([&] { zaltor::supervise_backend(context, app, inputs()); }), -1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(spawned.size(), 2u);
    // The readiness hold (two families), then the dead backend's: four while the user decided.
    EXPECT_EQ(held_while_asked, 4u);
    const Strings entries = log->entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "reserve"), 6);
}

}  // namespace
