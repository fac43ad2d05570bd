// The supervisor's whole run with fakes: windows, spawner, readiness answers and pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/backend_stop.h"
#include "backend/quoted_path.h"
#include "backend/supervisor.h"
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

const std::string kTriple = ZALTOR_TEST_TARGET_TRIPLE;
// This build's backend file names for the base name "zb" (".exe" on Windows).
const std::string kTarget = "zb-" + kTriple + ZALTOR_TEST_EXE_SUFFIX;
const std::string kPlain = std::string("zb") + ZALTOR_TEST_EXE_SUFFIX;
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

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
    int attempts = 0;
    // How the fake child ends, once the test ends it.
    std::shared_ptr<zaltor::testing::FakeChild::Ending> child_end;

    zaltor::SupervisorInputs inputs() {
        return {splash, app.get_window("main"), "en", "tok", "lan", slot, progress, {}};
    }

    zaltor::StartPhase phase() const { return progress->phase.load(); }

    // The application folder is the test's folder; every outside effect is faked.
    zaltor::testing::TestContext test;
    zaltor::Context& context = test.context;

    Supervisor() {
        context.exe_dir = dir.path();
        context.edition.backend_name = "zb";
        context.edition.id = "zaltor_x";
        zaltor::platform::Platform& platform = test.platform;
        platform.spawn = [this](const zaltor::platform::SpawnOptions& o) {
            spawned.push_back(o);
            auto child = std::make_unique<zaltor::testing::FakeChild>(77, log);
            child_end = child->ending;
            return Result<std::unique_ptr<zaltor::platform::ChildProcess>>::success(
                std::move(child));
        };
        platform.http = [this](const HttpRequest&) {
            ++attempts;
            const bool ready = ready_at != 0 && attempts >= ready_at;
            return Result<HttpResponse>::success({200, ready ? R"({"ready":true})" : "{}"});
        };
        platform.sleep = [this](std::chrono::milliseconds d) {
            log->add("pause:" + std::to_string(d.count()));
        };
    }

    void install_single_file(const std::string& manifest) {
        write(dir.path() / kTarget, "");
        if (!manifest.empty()) write(dir.path() / "backend.manifest.json", manifest);
    }

    Strings main_calls() { return app.window("main")->calls(); }
    long closes() {
        const Strings calls = splash->calls();
        return std::count(calls.begin(), calls.end(), "close");
    }
};

const Strings kOpening{"set-language:en", "loading-status:Initialisation d'Zaltor...",
                       "loading-status:Démarrage du serveur..."};

// The step names of the "[BOOT] [   n ms] step" echo lines, without a "(took n ms)" ending.
Strings trace_steps(const std::string& err) {
    Strings steps;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[BOOT] [", 0) != 0) continue;
        std::string step = line.substr(line.find(" ms] ") + 5);
        if (const auto took = step.find(" (took "); took != std::string::npos) step.resize(took);
        steps.push_back(step);
    }
    return steps;
}

Strings concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Supervisor, NormalStartReadyAtFirstAttempt) {
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    testing::internal::CaptureStderr();
    zaltor::run_supervisor(context, inputs());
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
    EXPECT_EQ(spawned[0].env_additions[0].second, "tok");
    EXPECT_EQ(spawned[0].env_additions[1].second, "lan");
    EXPECT_EQ(spawned[0].env_additions[2].second, "zaltor_x");
    EXPECT_EQ(phase(), zaltor::StartPhase::handed_over);
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->child);
    EXPECT_EQ(slot->child->pid(), 77);
}

TEST_F(Supervisor, NothingInstalledEndsWithTheLaunchError) {
    testing::internal::CaptureStderr();
    zaltor::run_supervisor(context, inputs());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text =
        "Backend introuvable (ni standalone ni onefile) dans " + zaltor::quoted_path(dir.path());
    EXPECT_EQ(splash->events(),
              concat(kOpening, {"loading-error:Impossible de démarrer le serveur: " + text}));
    EXPECT_NE(err.find("[ERREUR] " + text + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Erreur au lancement de FastAPI: " + text + "\n"), std::string::npos);
    EXPECT_TRUE(main_calls().empty());
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    std::lock_guard lock(slot->mutex);
    EXPECT_FALSE(slot->child);
}

TEST_F(Supervisor, IntegrityFailureShowsTheMessagePausesFifteenSecondsAndNeverLaunches) {
    install_single_file("[1]");
    testing::internal::CaptureStderr();
    zaltor::run_supervisor(context, inputs());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(splash->events(),
              concat(kOpening, {"loading-error:[Integrity] Champ sha256 absent"}));
    EXPECT_NE(err.find("[Integrity] Champ sha256 absent\n"), std::string::npos) << err;
    EXPECT_EQ(log->entries(), Strings{"pause:15000"});
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(main_calls().empty());
}

TEST_F(Supervisor, SpawnFailureCarriesTheSystemText) {
    install_single_file(R"({"sha256":")" + kEmptyDigest + R"("})");
    test.platform.spawn = [](const zaltor::platform::SpawnOptions&) {
        return Result<std::unique_ptr<zaltor::platform::ChildProcess>>::failure(
            "Permission denied (os error 13)");
    };
    testing::internal::CaptureStderr();
    zaltor::run_supervisor(context, inputs());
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
    zaltor::run_supervisor(context, inputs());
    const std::string err = testing::internal::GetCapturedStderr();
    const Strings events = splash->events();
    ASSERT_EQ(events.size(), kOpening.size() + 41);
    EXPECT_EQ(events[kOpening.size() + 39], "loading-status:Démarrage du serveur... (40/40)");
    EXPECT_EQ(events.back(), "loading-error:Le serveur n'a pas pu démarrer dans le temps imparti");
    EXPECT_NE(err.find("Erreur au démarrage du serveur: Le serveur n'a pas pu démarrer dans le "
                       "temps imparti\n"),
              std::string::npos);
    EXPECT_NE(err.find("[Integrity] Binaire non trouvé"), std::string::npos);
    EXPECT_EQ(attempts, 40);
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
    EXPECT_TRUE(main_calls().empty());
    EXPECT_EQ(closes(), 0);
    std::lock_guard lock(slot->mutex);
    EXPECT_TRUE(slot->child);
}

TEST_F(Supervisor, NavigationFailureKeepsTheSplashOpen) {
    write(dir.path() / "backend" / kPlain, "");
    app.window("main")->fail_show = "not realised";
    app.window("main")->fail_eval = "page gone";
    zaltor::run_supervisor(context, inputs());
    EXPECT_EQ(splash->events().back(),
              "loading-error:Echec de navigation vers le backend : page gone");
    EXPECT_EQ(closes(), 0);
    // A failed show does not stop the navigation attempt.
    EXPECT_EQ(main_calls(),
              (Strings{"show", "eval:window.location.replace('http://localhost:8001/')"}));
    EXPECT_EQ(log->entries(), Strings{"pause:200"});
    EXPECT_EQ(phase(), zaltor::StartPhase::failed);
}

// A close of the main window while the supervisor is still waiting: the shutdown takes the
// child out of the slot under its lock while the supervisor thread keeps polling.
TEST_F(Supervisor, ThreadsShutdownWhileWaiting) {
    write(dir.path() / "backend" / kPlain, "");
    ready_at = 0;
    std::atomic<bool> polling{false};
    test.platform.http = [&](const HttpRequest&) {
        polling = true;
        return Result<HttpResponse>::failure("Connection refused");
    };
    test.platform.sleep = [](std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    app.state().manage(slot);
    std::thread supervisor([&] { zaltor::run_supervisor(context, inputs()); });
    while (!polling) std::this_thread::yield();

    // The shutdown's own services: its request refused, no pause, a fake process table.
    zaltor::testing::TestContext stopping;
    zaltor::testing::FakeProcessTable table(log);
    stopping.platform.http = [](const HttpRequest&) {
        return Result<HttpResponse>::failure("refused");
    };
    stopping.platform.sleep = [](std::chrono::milliseconds) {};
    stopping.platform.processes = &table;
    testing::internal::CaptureStdout();
    zaltor::stop_backend(stopping.context, app);
    testing::internal::GetCapturedStdout();
    supervisor.join();

    const Strings entries = log->entries();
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
        if (++attempts == 2) {
            std::lock_guard lock(child_end->mutex);
            child_end->how = zaltor::platform::ChildExit{false, 3};
        }
        return Result<HttpResponse>::failure("Connection refused");
    };
    zaltor::SupervisorInputs logged = inputs();
    logged.backend_log = dir.path() / "backend.log";
    testing::internal::CaptureStderr();
    zaltor::run_supervisor(context, logged);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text =
        "Le serveur s'est arrêté pendant le démarrage (code 3). Journal du serveur : " +
        (dir.path() / "backend.log").string();
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(splash->events().back(), "loading-error:" + text);
    EXPECT_NE(err.find("Erreur au démarrage du serveur: " + text + "\n"), std::string::npos);
    const Strings steps = trace_steps(err);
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
    spawned[0].output(zaltor::platform::OutputStream::out, "the tok here\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the *** here\n");
    std::ifstream in(dir.path() / "backend.log", std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_TRUE(kept.str().ends_with(" ms] the *** here\r\n")) << kept.str();
}

// A stop that ran before the launch closes the slot: the supervisor then starts nothing.
TEST_F(Supervisor, NoLaunchOnceTheStopHasRun) {
    write(dir.path() / "backend" / kPlain, "");
    slot->closed = true;
    testing::internal::CaptureStderr();
    zaltor::run_supervisor(context, inputs());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(spawned.empty());
    EXPECT_EQ(attempts, 0);
    std::lock_guard lock(slot->mutex);
    EXPECT_FALSE(slot->child);
}

}  // namespace
