// The end of a window's page process: reloaded, told to the user, and asked about the second
// time within a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "backend/page_recovery.h"
#include "backend/splash_status.h"
#include "backend/start_failure.h"
#include "backend/start_phase.h"
#include "backend/window_events.h"
#include "support/fake_shell.h"
#include "support/test_context.h"

namespace {

using namespace std::chrono_literals;
using zaltor::testing::FakeApp;

TEST(PageRecovery, ASecondEndWithinAMinuteIsAQuestion) {
    zaltor::PageCrashes crashes;
    const auto t0 = std::chrono::system_clock::time_point{} + 1000s;
    struct Step {
        std::chrono::seconds at;
        bool again;
    };
    const Step steps[] = {{0s, false},
                          {59s, true},
                          {130s, false},
                          {189s, true},
                          {189s, true},
                          // A clock set back is no reason to ask.
                          {100s, false}};
    for (const Step& s : steps) EXPECT_EQ(crashes.again_soon(t0 + s.at), s.again) << s.at.count();
}

TEST(PageRecovery, TextsInTheMenusLanguage) {
    const auto told = zaltor::page_lost_question("fr", "Zaltor X", false);
    EXPECT_EQ(told.message, "La page de l'application s'est arrêtée ; elle a été rechargée.");
    EXPECT_EQ(told.choices, std::vector<std::string>{"OK"});
    const auto asked = zaltor::page_lost_question("fr", "Zaltor X", true);
    EXPECT_EQ(asked.title, "Zaltor X");
    EXPECT_EQ(asked.choices, (std::vector<std::string>{"Recharger", "Quitter"}));
    const auto english = zaltor::page_lost_question("en", "Zaltor X", true);
    EXPECT_EQ(english.choices, (std::vector<std::string>{"Reload", "Quit"}));
    EXPECT_EQ(zaltor::page_lost_question("EN", "t", true).choices[1], "Quitter");
}

// Waits until the window has recorded `count` calls.
std::vector<std::string> calls_when(const zaltor::testing::FakeWindow& window, std::size_t count) {
    for (int i = 0; i < 200 && window.calls().size() < count; ++i)
        std::this_thread::sleep_for(10ms);
    return window.calls();
}

TEST(PageRecovery, MainReloadsAndTellsThenAsksAndBeforeTheHandOverOnlyReloads) {
    zaltor::testing::TestContext t;
    auto now = std::chrono::system_clock::time_point{} + 5000s;
    t.platform.wall_clock = [&now] { return now; };
    FakeApp app;
    auto progress = std::make_shared<zaltor::StartProgress>();
    app.state().manage(progress);
    app.state().manage(std::make_shared<zaltor::MenuLanguage>(zaltor::MenuLanguage{"en"}));
    auto main = app.window("main");
    auto splash = std::make_shared<zaltor::testing::FakeWindow>("splashscreen");
    const zaltor::shell::WindowEvent gone{zaltor::shell::WindowEventKind::page_gone};

    ::testing::internal::CaptureStderr();
    // During the start: each window's page is loaded again, and nobody is asked.
    zaltor::on_window_event(t.context, app, *splash, gone);
    zaltor::on_window_event(t.context, app, *main, gone);
    ASSERT_FALSE(splash->calls().empty());
    EXPECT_EQ(splash->calls().front(), "reload");
    EXPECT_EQ(main->calls(), std::vector<std::string>{"reload"});

    // After the hand-over: reloaded and told; a minute later again, asked (Reload answers).
    progress->phase = zaltor::StartPhase::handed_over;
    main->answers = {0, zaltor::kReloadPage};
    zaltor::on_window_event(t.context, app, *main, gone);
    auto calls = calls_when(*main, 3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "reload");
    EXPECT_EQ(calls[2].rfind("ask:", 0), 0u);
    now += 30s;
    zaltor::on_window_event(t.context, app, *main, gone);
    calls = calls_when(*main, 5);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "ask:" + t.context.edition.display_name +
                            "|The application's page stopped again.|Reload it to carry on, or "
                            "quit the application.|Reload,Quit");
    EXPECT_EQ(calls[4], "reload");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[App] Le processus de la page de main s'est arrêté"), std::string::npos);
}

}  // namespace

namespace {

// A splash page loaded again after its process ended shows the start where it is: the
// language, the latest status, and the error once there is one.
TEST(PageRecovery, TheSplashLoadedAgainShowsTheStartWhereItIs) {
    zaltor::testing::TestContext t;
    FakeApp app;
    app.state().manage(std::make_shared<zaltor::StartProgress>());
    zaltor::testing::FakeWindow splash("splashscreen");
    zaltor::tell_splash(splash, "set-language", "en");
    zaltor::tell_splash(splash, "loading-status", "Démarrage du serveur...");
    zaltor::tell_splash(splash, "loading-status", "Démarrage du serveur... (3/40)");
    const auto before = splash.events().size();

    ::testing::internal::CaptureStderr();
    zaltor::on_window_event(t.context, app, splash, {zaltor::shell::WindowEventKind::page_gone});
    ::testing::internal::GetCapturedStderr();
    const auto events = splash.events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(before), events.end()),
              (std::vector<std::string>{"set-language:en",
                                        "loading-status:Démarrage du serveur... (3/40)"}));
    EXPECT_EQ(splash.calls()[before], "reload");

    zaltor::tell_splash(splash, "loading-error", "échec");
    EXPECT_EQ(zaltor::splash_texts_now().back(),
              (std::pair<std::string, std::string>{"loading-error", "échec"}));
    // The next start begins the record afresh.
    zaltor::tell_splash(splash, "set-language", "fr");
    EXPECT_EQ(zaltor::splash_texts_now().size(), 1u);
}

}  // namespace

namespace {

// Pages that keep ending during the start: the engine cannot run them, and the start fails
// visibly (the box, the French boot.log line, status 101) instead of reloading for ever.
TEST(PageRecovery, PagesThatKeepEndingDuringTheStartFailItVisibly) {
    zaltor::testing::TestContext t;
    std::vector<std::string> boxes;
    FakeApp app;
    app.state().manage(std::make_shared<zaltor::StartProgress>());
    app.state().manage(std::make_shared<zaltor::MenuLanguage>(zaltor::MenuLanguage{"en"}));
    auto main = app.window("main");
    auto splash = std::make_shared<zaltor::testing::FakeWindow>("splashscreen");
    const zaltor::shell::WindowEvent gone{zaltor::shell::WindowEventKind::page_gone};
    // While the box waits for its user, the event loop runs on: the other window's page,
    // ending as often, fails nothing a second time and is not loaded again.
    std::vector<std::string> splash_calls_during_box;
    t.platform.fatal_message = [&](const std::string&, const std::string& message) {
        boxes.push_back(message);
        const std::size_t before = splash->calls().size();
        for (int i = 0; i < 3; ++i) zaltor::on_window_event(t.context, app, *splash, gone);
        const auto calls = splash->calls();
        splash_calls_during_box.assign(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       calls.end());
    };
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    zaltor::on_window_event(t.context, app, *main, gone);
    zaltor::on_window_event(t.context, app, *main, gone);
    EXPECT_TRUE(boxes.empty());
    int status = -1;
    try {
        zaltor::on_window_event(t.context, app, *main, gone);
    } catch (const zaltor::testing::ExitCalled& e) {
        status = e.code;
    }
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, zaltor::kStartFailedStatus);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("The application could not start.\n\nle moteur du navigateur", 0), 0u)
        << boxes[0];
    EXPECT_TRUE(splash_calls_during_box.empty())
        << ::testing::PrintToString(splash_calls_during_box);
    EXPECT_NE(err.find("start_failed: l'application n'a pas pu démarrer : le moteur"),
              std::string::npos)
        << err;
}

}  // namespace
