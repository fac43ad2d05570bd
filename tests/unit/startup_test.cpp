#include "startup/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "backend/backend_process.h"
#include "backend/security_token.h"
#include "backend/start_phase.h"
#include "config/user_folders.h"
#include "menu/menu_builder.h"
#include "startup/boot_trace.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using zaltor::SupervisorInputs;
using zaltor::testing::FakeApp;

// The supervisor stand-in: hands the inputs it was started with back to the test.
struct SupervisorProbe {
    // Can be fulfilled once only: a second start of the supervisor would throw from set_value. The
    // future also lets the entry run on another thread than the test's.
    std::promise<SupervisorInputs> started;
    // The returned callable keeps a pointer to this probe, so the probe must live until the entry
    // has run.
    zaltor::SupervisorEntry entry() {
        return [this](SupervisorInputs inputs) { started.set_value(std::move(inputs)); };
    }
};

TEST(SetupShell, OpensTheSplashRetitlesMainRegistersStateAndStartsTheSupervisor) {
    zaltor::testing::IsolatedUserEnv user;
    zaltor::testing::TestContext test;
    FakeApp app;
    SupervisorProbe probe;
    CaptureStdout();
    CaptureStderr();
    ASSERT_TRUE(zaltor::setup_shell(test.context, app, probe.entry()).ok());
    // Blocks until the entry was called, so a set-up that reports success without starting the
    // supervisor hangs here instead of failing.
    SupervisorInputs inputs = probe.started.get_future().get();
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();

    // The test program runs as the fallback edition "zaltor".
    ASSERT_EQ(app.created.size(), 1u);
    // A reference into the app's list, valid because the size was asserted to be one just above.
    const auto& splash = app.created[0];
    EXPECT_EQ(splash.label, "splashscreen");
    EXPECT_EQ(splash.url, "zaltor://localhost/splash_zaltor.html");
    EXPECT_EQ(splash.title, "Zaltor");
    EXPECT_EQ(splash.width, 500);
    EXPECT_EQ(splash.height, 400);
    EXPECT_TRUE(splash.centered && splash.visible && splash.focus);
    EXPECT_FALSE(splash.resizable || splash.decorations || splash.application_menu);
    // The full list of calls is compared: set-up changes the title of the main window and does
    // nothing else to it, such as showing it.
    EXPECT_EQ(app.window("main")->calls(), std::vector<std::string>{"title:Zaltor"});

    auto backend = app.state().get<zaltor::BackendProcess>();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->child, nullptr);
    // The supervisor reports its phase where the close handlers find it.
    auto progress = app.state().get<zaltor::StartProgress>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->phase, zaltor::StartPhase::starting);
    // Compares pointers, not phases: both sides must hold the same object, or a phase set by the
    // supervisor would not be seen through the app's state.
    EXPECT_EQ(inputs.progress, progress);
    auto token = app.state().get<zaltor::SecurityToken>();
    ASSERT_NE(token, nullptr);
    // 43 characters of a 64-letter alphabet are the length of 32 bytes in unpadded base64url: 256
    // bits / 6, rounded up.
    EXPECT_TRUE(std::regex_match(token->value, std::regex("[A-Za-z0-9_-]{43}")));

    EXPECT_EQ(inputs.backend, backend);
    EXPECT_EQ(inputs.token, token->value);
    EXPECT_EQ(inputs.splash, app.get_window("splashscreen"));
    EXPECT_EQ(inputs.main, app.get_window("main"));
    // Nothing was stored for this fresh user, so both values here are the defaults.
    EXPECT_EQ(inputs.language, "fr");
    EXPECT_EQ(inputs.network_mode, "standard");

    // The lines in order, with the two fresh configuration loads (the first one writes the
    // defaults, the second finds them in the registry).
    EXPECT_EQ(out,
              "[Splash] Chargement : splash_zaltor.html\n"
              "[Security] Token de securite genere\n"
              "[Config] Aucun config.json, creation du defaut (fr)\n"
              "[Config] Saved language: fr\n"
              "[Config] Loaded from registry: language=fr\n"
              "[Config] Saved language: fr\n");
    // The log line announces that a token was generated, but its value must appear on neither
    // stream.
    EXPECT_EQ(out.find(token->value), std::string::npos);
    EXPECT_EQ(err.find(token->value), std::string::npos);
}

TEST(SetupShell, LanguageAndNetworkModeComeFromTwoSeparateLoads) {
    zaltor::testing::IsolatedUserEnv user;
    zaltor::testing::TestContext test;
    const zaltor::platform::Registry& registry = test.platform.registry;
    // Both stored values differ from the defaults "fr" and "standard", so a load that ignored the
    // registry would show up in the inputs.
    ASSERT_TRUE(registry.write_user_text("Software\\Zaltor", "Language", "en").ok());
    ASSERT_TRUE(registry.write_user_text("Software\\Zaltor", "NetworkMode", "lan").ok());
    FakeApp app;
    SupervisorProbe probe;
    CaptureStdout();
    ASSERT_TRUE(zaltor::setup_shell(test.context, app, probe.entry()).ok());
    SupervisorInputs inputs = probe.started.get_future().get();
    GetCapturedStdout();
    EXPECT_EQ(inputs.language, "en");
    EXPECT_EQ(inputs.network_mode, "lan");
}

TEST(SetupShell, ASplashThatCannotBeCreatedStopsBeforeTokenAndSupervisor) {
    zaltor::testing::IsolatedUserEnv user;
    zaltor::testing::TestContext test;
    FakeApp app;
    // Makes the fake refuse to create a window; the text must come back unchanged as the error of
    // setup_shell.
    app.fail_create = "no display";
    bool started = false;
    CaptureStdout();
    auto status = zaltor::setup_shell(test.context, app, [&](SupervisorInputs) { started = true; });
    GetCapturedStdout();
    EXPECT_EQ(status.error(), "no display");
    EXPECT_EQ(app.state().get<zaltor::SecurityToken>(), nullptr);
    // The title is set only after the splash exists, so the main window has received no call at
    // all.
    EXPECT_EQ(app.window("main")->calls().size(), 0u);
    EXPECT_FALSE(started);
}

TEST(SetupShell, ATitleFailureIsReportedAndStartUpGoesOn) {
    zaltor::testing::IsolatedUserEnv user;
    zaltor::testing::TestContext test;
    FakeApp app;
    app.window("main")->fail_title = "window gone";
    SupervisorProbe probe;
    CaptureStdout();
    CaptureStderr();
    ASSERT_TRUE(zaltor::setup_shell(test.context, app, probe.entry()).ok());
    // The inputs are not needed, but waiting for them shows that the supervisor was started and
    // keeps the probe alive until the entry has delivered.
    probe.started.get_future().get();
    GetCapturedStdout();
    // Compares the whole of standard error, so the title failure is reported once and nothing else
    // is.
    EXPECT_EQ(GetCapturedStderr(), "[Edition] Echec set_title fenetre principale : window gone\n");
    EXPECT_NE(app.state().get<zaltor::SecurityToken>(), nullptr);
}

TEST(RunApplication, TracesLoadsTheConfigurationAndHandsTheShellItsParts) {
    zaltor::testing::IsolatedUserEnv user;
    std::optional<zaltor::shell::ShellParts> handed;
    CaptureStdout();
    CaptureStderr();
    // The executable lies in a folder whose manifest names the edition "cavrel".
    zaltor::testing::TempDir install;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // manifest before the run reads it.
    std::ofstream(install.path() / "edition_manifest.json")
        << R"({"id": "cavrel", "display_name": "Cavrel"})";
    zaltor::testing::TestContext test;
    // Only the folder of this path matters: no file named zaltor_essential is created in it.
    test.platform.executable_path = [&] {
        return std::optional<fs::path>(install.path() / "zaltor_essential");
    };
    // Takes the parts over, then fails, so one run covers both the hand-over and the report of a
    // fatal error.
    test.platform.run_shell = [&](zaltor::shell::ShellParts parts) {
        handed = std::move(parts);
        return zaltor::Status::failure("no display here");
    };
    // The trace goes to the edition's folder (the manifest's default, "Zaltor").
    const fs::path boot_log =
        zaltor::trace_base_dir(test.platform.environment) / "Zaltor" / "logs" / "boot.log";
    fs::create_directories(boot_log.parent_path());
    // This line must be gone afterwards: the pattern below has to match the entire file, so a
    // trace that appended to the old log would fail.
    std::ofstream(boot_log) << "[      1 ms] line of an earlier run\r\n";
    std::vector<std::string> boxes;
    test.platform.fatal_message = [&boxes](const std::string& title, const std::string& message) {
        boxes.push_back(title + "|" + message);
    };
    // The trace is built with the console only; its file is settled during the run, once the
    // edition is known, as the check of trace.path() shows.
    zaltor::BootTrace trace(test.platform.console);
    const int status = zaltor::run_application(test.platform, trace);
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();

    // A shell that fails gives 101, unlike the 0 of a normal end and the 1 of an engine that
    // cannot run.
    EXPECT_EQ(status, 101);
    // Visible: a box in the configured language says the application could not start, and why.
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Cavrel|L'application n'a pas pu démarrer.\n\nno display here"});
    // The order matters: the edition is resolved before the configuration is loaded.
    EXPECT_EQ(out,
              "[Edition] Profil charge : Cavrel (cavrel)\n"
              "[Config] Aucun config.json, creation du defaut (fr)\n"
              "[Config] Saved language: fr\n"
              "[Startup] Language: fr\n");
    // Only the end is compared, because trace lines with varying times may come before it.
    EXPECT_TRUE(err.ends_with("[ERREUR] fatal: the application failed to run: no display here\n"))
        << err;

    EXPECT_EQ(trace.path(), boot_log);
    // Binary mode keeps the \r\n line ends as they are in the file.
    std::ifstream in(boot_log, std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    // The time is padded with spaces on the left: "[      1 ms]" and "[1234567 ms]" both fit the
    // pattern. No other line may stand before, between or after these four.
    EXPECT_TRUE(
        std::regex_match(log.str(), std::regex(R"(\[ *\d{1,7} ms\] boot_trace_init\r\n)"
                                               R"(\[ *\d{1,7} ms\] before_load_config\r\n)"
                                               R"(\[ *\d{1,7} ms\] after_load_config\r\n)"
                                               R"(\[ *\d{1,7} ms\] start_failed: l'application )"
                                               R"(n'a pas pu démarrer : no display here\r\n)")))
        << log.str();

    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->config.main_window.label, "main");
    EXPECT_FALSE(handed->config.main_window.visible);
    EXPECT_TRUE(handed->commands && handed->menu_handler && handed->window_events && handed->setup);
    EXPECT_TRUE(handed->termination);
    // The main window is held to the backend's front end; downloads report on standard output,
    // the desktop's own handler and save dialog do the rest.
    EXPECT_EQ(handed->config.front_end_url, "http://localhost:8001/");
    EXPECT_TRUE(handed->outlets.report);
    EXPECT_FALSE(handed->outlets.open_externally || handed->outlets.choose_save_path);

    // The handlers and the menu belong to the edition resolved at the start.
    const auto titles = [](const zaltor::shell::MenuBar& bar) {
        std::vector<std::string> out;
        for (const auto& menu : bar) out.push_back(menu.title);
        return out;
    };
    EXPECT_EQ(titles(handed->menu), titles(zaltor::build_menu("fr", "cavrel")));
    // Shows that the two editions really have different titles; without it the comparison above
    // would also pass for a menu that ignored the edition.
    EXPECT_NE(titles(handed->menu), titles(zaltor::build_menu("fr", "zaltor")));
    FakeApp app;
    // Called after run_application has returned, so the handler must not rely on anything that
    // ended with that call.
    const auto info = handed->commands(app, "current_edition_info", nlohmann::json::object());
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.value.at("id"), "cavrel");
}

TEST(RunApplication, ARunThatEndsWithoutErrorIsNotFatal) {
    zaltor::testing::IsolatedUserEnv user;
    CaptureStdout();
    CaptureStderr();
    zaltor::testing::TestContext test;
    test.platform.run_shell = [](zaltor::shell::ShellParts) { return zaltor::Status::success(); };
    const int status = zaltor::run_application(test.platform, test.trace);
    GetCapturedStdout();
    // Standard error need not be empty, since trace lines may go there; it must only be free of
    // error lines.
    EXPECT_EQ(GetCapturedStderr().find("[ERREUR]"), std::string::npos);
    EXPECT_EQ(status, 0);
}

// An engine that cannot run: boot.log as on every start, then the refusal in French whatever
// the language; the box in the configured language; no lock, no shell.
TEST(RunApplication, AnEngineThatCannotRunIsReportedBeforeAnythingStarts) {
    struct Case {
        const char* language;
        const char* shown;
    };
    // The engine's text names the language it was asked for in brackets, so each expected string
    // shows which language was passed on.
    const Case cases[] = {
        {"fr", "L'application n'a pas pu s'exécuter : il manque le moteur (fr)"},
        {"en", "The application failed to run: il manque le moteur (en)"},
    };
    for (const Case& c : cases) {
        zaltor::testing::IsolatedUserEnv user;
        zaltor::testing::TestContext test;
        ASSERT_TRUE(
            test.platform.registry.write_user_text("Software\\Zaltor", "Language", c.language));
        bool claimed = false;
        bool ran = false;
        std::vector<std::pair<std::string, std::string>> boxes;
        test.platform.claim_single_instance = [&](std::function<void()>, const std::string&) {
            claimed = true;
            return zaltor::platform::InstanceClaimResult{};
        };
        test.platform.run_shell = [&](zaltor::shell::ShellParts) {
            ran = true;
            return zaltor::Status::success();
        };
        test.platform.check_engine = [&]() -> std::optional<zaltor::platform::EngineRefusal> {
            // The parts go to different places: detail is a line of boot.log, text builds the
            // message for a given language, and show receives the edition's title with the
            // finished message.
            return zaltor::platform::EngineRefusal{
                .detail = "engine_unavailable: not installed",
                .text =
                    [](std::string_view language) {
                        return "il manque le moteur (" + std::string(language) + ")";
                    },
                .show = [&](std::string_view title,
                            std::string_view text) { boxes.emplace_back(title, text); },
            };
        };
        CaptureStdout();
        CaptureStderr();
        zaltor::BootTrace trace(test.platform.console);
        const int status = zaltor::run_application(test.platform, trace);
        GetCapturedStdout();
        const std::string err = GetCapturedStderr();

        EXPECT_EQ(status, 1) << c.language;
        EXPECT_FALSE(claimed);
        EXPECT_FALSE(ran);
        EXPECT_EQ(boxes, (std::vector<std::pair<std::string, std::string>>{{"Zaltor", c.shown}}));
        std::ifstream in(trace.path(), std::ios::binary);
        std::stringstream log;
        log << in.rdbuf();
        // For "en" the log still ends in "(fr)" while the box says "(en)", so the text is asked
        // for in both languages. No before_load_config line appears, unlike in a run that gets as
        // far as the shell.
        EXPECT_TRUE(std::regex_match(
            log.str(),
            std::regex(R"(\[ *\d{1,7} ms\] boot_trace_init\r\n)"
                       R"(\[ *\d{1,7} ms\] engine_unavailable: not installed\r\n)"
                       R"(\[ *\d{1,7} ms\] \[ERREUR\] L'application n'a pas pu s'exécuter : )"
                       R"(il manque le moteur \(fr\)\r\n)")))
            << log.str();
        // The console gets the same trace line, ended by \n alone instead of \r\n; the search
        // starts after the time, which varies.
        EXPECT_NE(err.find(" ms] [ERREUR] L'application n'a pas pu s'exécuter : il manque le "
                           "moteur (fr)\n"),
                  std::string::npos)
            << err;
    }
}

}  // namespace
