// A WebView2 window's life against the fake engine, under Wine with real Win32 windows: the
// engine's processes failing (ProcessFailed of each kind), the set-up waiting for the
// environment and its one retry after a held user-data folder, the page's say in a close of
// its window, and the window's smallest size.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_webview2/fake_engine.h"
#include "platform/platform.h"
#include "platform/webview2/desktop_place.h"
#include "platform/webview2/environment_failure.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/win32/wide.h"

namespace zaltor {
namespace {

using namespace std::chrono_literals;
using platform::webview2::BrowserShell;
using testing::fake_webview2::FakeEngine;
using testing::fake_webview2::FakeWebView;

constexpr const wchar_t* front_end = L"http://localhost:8001/app";

std::string way_name(shell::CloseWay way) {
    switch (way) {
        case shell::CloseWay::window:
            return "window";
        case shell::CloseWay::quit:
            return "quit";
        case shell::CloseWay::relaunch:
            return "relaunch";
    }
    return "?";
}

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

class WindowLifeTest : public ::testing::Test {
  protected:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override {
        stop();
        std::string violations;
        for (const auto& v : engine_->violations()) violations += v + "\n";
        EXPECT_TRUE(violations.empty()) << violations;
        ::CoUninitialize();
    }

    void stop() {
        if (shell_) {
            if (auto main = shell_->browser_window("main"); main && main->hwnd())
                ::DestroyWindow(main->hwnd());
            pump_until([] { return false; }, 30ms);
        }
        shell_.reset();
    }

    // A fresh engine and shell for the next case of a table.
    void renew() {
        stop();
        engine_ = std::make_unique<FakeEngine>();
        events_.clear();
        lines_.clear();
        setups_ = 0;
        quit_seen_ = false;
    }

    shell::ShellParts parts() {
        shell::ShellParts p;
        p.process = platform::process_services(platform::os_platform());
        p.process.error_line = [this](std::string_view line) { lines_.emplace_back(line); };
        p.config.asset_scheme = "zaltor";
        p.config.main_window.label = "main";
        p.config.main_window.url = "zaltor://localhost/index.html";
        p.config.main_window.visible = false;
        p.config.main_window.application_menu = false;
        p.config.main_window.page_may_keep = page_may_keep_;
        p.config.main_window.min_width = 800;
        p.config.main_window.min_height = 500;
        p.setup = [this](shell::App&) {
            ++setups_;
            return Status::success();
        };
        p.window_events = [this](shell::App&, shell::Window& window, const shell::WindowEvent& e) {
            switch (e.kind) {
                case shell::WindowEventKind::close_requested:
                    events_.push_back(window.label() + " close_requested " + way_name(e.way));
                    break;
                case shell::WindowEventKind::destroyed:
                    events_.push_back(window.label() + " destroyed");
                    break;
                case shell::WindowEventKind::focus_changed:
                    break;
                case shell::WindowEventKind::page_gone:
                    events_.push_back(window.label() + " page_gone");
                    // As the shell's rule does first: the page is loaded again.
                    if (reload_when_gone_) reloaded_ = window.reload();
                    break;
            }
        };
        return p;
    }

    // The shell started with its main window's view in place, showing the front end.
    FakeWebView* start(platform::webview2::Engine engine) {
        shell_ = std::make_unique<BrowserShell>(parts(), std::move(engine));
        EXPECT_TRUE(shell_->start());
        pump_until([&] { return !engine_->has_pending() && main_view() != nullptr; });
        FakeWebView* view = main_view();
        if (view != nullptr) {
            view->source = front_end;
            view->content_loading();
            view->navigation_completed();
        }
        return view;
    }
    FakeWebView* start() { return start(engine_->engine()); }

    FakeWebView* main_view() {
        auto main = shell_ ? shell_->browser_window("main") : nullptr;
        return main ? engine_->view_for(main->hwnd()) : nullptr;
    }

    // The UI thread's messages, with the fake's completions when `complete`, until `done`.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s,
                    bool complete = true) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (complete) engine_->finish_pending();
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) quit_seen_ = true;  // the shell's loop would end
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            if (complete) engine_->finish_pending();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    void settle() {
        pump_until([] { return false; }, 30ms);
    }

    std::unique_ptr<FakeEngine> engine_ = std::make_unique<FakeEngine>();
    std::unique_ptr<BrowserShell> shell_;
    std::vector<std::string> events_;
    std::vector<std::string> lines_;
    int setups_ = 0;
    bool page_may_keep_ = true;
    bool reload_when_gone_ = true;
    bool quit_seen_ = false;
    Status reloaded_ = Status::failure("not reloaded");
};

// Each kind of failure as the SDK documents it: the views gone with the browser process (a new
// environment and view show the page's last address), the page's own process ended (reloaded
// in the view), and what leaves the page as it is (a frame's process, the GPU's, a utility's).
TEST_F(WindowLifeTest, EachKindOfProcessFailureIsHandledAsTheEngineDocumentsIt) {
    enum class Outcome { view_made_again, reloaded, page_stays };
    struct Case {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        Outcome outcome;
        const char* line;
    };
    const Case cases[] = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, Outcome::view_made_again,
         "[App] Fenêtre main : le processus navigateur du moteur s'est arrêté"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, Outcome::reloaded,
         "[App] Fenêtre main : le processus page du moteur s'est arrêté"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, Outcome::page_stays,
         "[App] Fenêtre main : le processus cadre du moteur s'est arrêté"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, Outcome::page_stays,
         "[App] Fenêtre main : le processus GPU du moteur s'est arrêté"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, Outcome::page_stays,
         "[App] Fenêtre main : le processus utilitaire du moteur s'est arrêté"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, Outcome::page_stays,
         "[App] Fenêtre main : le processus inconnu (9) du moteur s'est arrêté"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        renew();
        FakeWebView* view = start();
        ASSERT_NE(view, nullptr);
        if (c.kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            engine_->end_browser_process();
            view->fail_process(c.kind);  // told twice, it counts once
        } else {
            // Told twice before the shell's handler ran: one end of the page.
            ASSERT_TRUE(view->fail_process(c.kind));
            view->fail_process(c.kind);
        }
        settle();
        EXPECT_TRUE(contains(lines_, c.line)) << c.line;
        const bool gone = c.outcome != Outcome::page_stays;
        EXPECT_EQ(std::count(events_.begin(), events_.end(), "main page_gone"), gone ? 1 : 0);
        if (gone) {
            EXPECT_TRUE(reloaded_) << reloaded_.error();
        }
        switch (c.outcome) {
            case Outcome::view_made_again: {
                ASSERT_TRUE(pump_until([&] { return main_view() != view; }));
                EXPECT_TRUE(view->closed);
                EXPECT_EQ(engine_->environments_created(), 2);
                FakeWebView* again = main_view();
                ASSERT_FALSE(again->navigations.empty());
                EXPECT_EQ(again->navigations.back(), front_end);
                break;
            }
            case Outcome::reloaded:
                EXPECT_EQ(view->reloads, 1);
                EXPECT_EQ(engine_->environments_created(), 1);
                break;
            case Outcome::page_stays:
                EXPECT_EQ(view->reloads, 0);
                EXPECT_FALSE(view->closed);
                break;
        }
    }
}

// Once the shell runs, an environment that cannot be made again (after its browser process
// ended) is no failed start: the window has no view, which is its page gone again (the shell's
// rule counts and asks), and a later reload tries a new environment.
TEST_F(WindowLifeTest, AnEnvironmentRefusedOnceTheShellRunsIsThePageGoneNotTheEnd) {
    reload_when_gone_ = false;
    FakeWebView* view = start();
    ASSERT_NE(view, nullptr);
    auto main = shell_->browser_window("main");
    engine_->set_environment_result(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    engine_->end_browser_process();
    settle();
    EXPECT_EQ(events_, std::vector<std::string>{"main page_gone"});
    ASSERT_TRUE(main->reload());
    settle();
    EXPECT_EQ(events_, (std::vector<std::string>{"main page_gone", "main page_gone"}));
    EXPECT_TRUE(
        contains(lines_, "[App] L'environnement WebView2 n'a pas pu être créé (0x80070070)"));
    EXPECT_FALSE(quit_seen_);

    engine_->set_environment_result(S_OK);
    ASSERT_TRUE(main->reload());
    ASSERT_TRUE(pump_until([&] { return main_view() != view; }));
    EXPECT_EQ(engine_->environments_created(), 3);
    ASSERT_FALSE(main_view()->navigations.empty());
    EXPECT_EQ(main_view()->navigations.back(), front_end);
    EXPECT_FALSE(quit_seen_);
}

// The engine reports a page that does not answer every few seconds while it does not: taken
// for gone only once it has been so for the limit; reports further apart than the limit are a
// page that answered in between.
TEST_F(WindowLifeTest, AnUnresponsivePageIsGoneOnlyAfterTheLimit) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> reports;  // the pauses before each report
        bool gone;
    };
    const Case cases[] = {
        {"one report", {0ms}, false},
        {"reported for longer than the limit", {0ms, 80ms, 80ms}, true},
        {"answered between two reports", {0ms, 250ms}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        auto engine = engine_->engine();
        engine.page_unresponsive_limit = 120ms;
        FakeWebView* view = start(std::move(engine));
        ASSERT_NE(view, nullptr);
        for (auto pause : c.reports) {
            std::this_thread::sleep_for(pause);
            view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            settle();
        }
        EXPECT_EQ(contains(events_, "main page_gone"), c.gone);
        EXPECT_EQ(view->reloads, c.gone ? 1 : 0);  // reloading navigates away from the hung page
    }
}

// A script waiting for the page when its process ends fails instead of waiting; while the page
// is gone scripts fail at once and events are not posted into the dead document: they reach
// the page loaded again.
TEST_F(WindowLifeTest, TheEndOfThePageFailsWaitingScriptsAndKeepsEventsForThePageLoadedAgain) {
    reload_when_gone_ = false;
    FakeWebView* view = start();
    ASSERT_NE(view, nullptr);
    auto main = shell_->browser_window("main");
    view->post_from_page(
        front_end, platform::win32::widen(R"({"key":")" + view->bridge_key() + R"(","ready":true})")
                       .value_or(L""));
    std::optional<Status> outcome;
    std::thread caller([&] { outcome = main->eval("work()"); });
    // The script reaches the page; its outcome is held back by the fake.
    pump_until([&] { return !view->scripts.empty(); }, 10s, false);
    ASSERT_TRUE(view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
    pump_until([&] { return outcome.has_value(); }, 10s, false);
    caller.join();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error(), shell::page_gone_error);
    settle();  // the late completion of the dead page's script changes nothing
    EXPECT_EQ(events_, std::vector<std::string>{"main page_gone"});

    // Meanwhile a script fails at once: the fake would let one that reached the page succeed.
    std::optional<Status> meanwhile;
    std::thread second([&] { meanwhile = main->eval("more()"); });
    pump_until([&] { return meanwhile.has_value(); });
    second.join();
    ASSERT_TRUE(meanwhile.has_value());
    EXPECT_EQ(meanwhile->error(), shell::page_gone_error);
    EXPECT_EQ(view->scripts.size(), 1u);
    view->posted.clear();
    ASSERT_TRUE(main->emit("saved", "{}"));
    settle();
    EXPECT_TRUE(view->posted.empty());

    ASSERT_TRUE(main->reload());
    EXPECT_EQ(view->reloads, 1);
    view->content_loading();
    view->navigation_completed();
    const auto delivered = view->delivered();
    EXPECT_TRUE(std::any_of(delivered.begin(), delivered.end(), [](const std::string& text) {
        return text.find("\"saved\"") != std::string::npos;
    })) << ::testing::PrintToString(delivered);
}

// The set-up (which starts the backend) runs once the environment exists, never when it cannot
// be made: a user-data folder held by another browser process is waited for and tried once
// more, and still held after that, the loop ends with the reason the start fails with.
TEST_F(WindowLifeTest, TheSetUpWaitsForTheEnvironmentWhichIsTriedOnceMoreWhenItsFolderIsHeld) {
    struct Case {
        const char* name;
        HRESULT refused;                 // every creation's outcome (S_OK: made)
        std::chrono::milliseconds held;  // the folder held for so long from the start
        std::chrono::milliseconds wait;  // the shell's wait before its retry
        int created;                     // environments asked of the engine
        const char* failure;             // the loop's end; null: the shell runs
    };
    const Case cases[] = {
        {"made at once", S_OK, 0ms, 20ms, 1, nullptr},
        {"released before the retry", S_OK, 100ms, 250ms, 2, nullptr},
        {"held past the retry", S_OK, 60s, 20ms, 2,
         "the WebView2 environment could not be created (0x8007139F): its user-data folder is "
         "held by another browser process"},
        {"refused for good, no retry", HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0ms, 20ms, 1,
         "the WebView2 environment could not be created (0x80070070): the disk of its "
         "user-data folder is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        engine_->set_environment_result(c.refused);
        if (c.held > 0ms)
            engine_->hold_user_data_folder(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), c.held);
        auto engine = engine_->engine();
        engine.held_folder_wait = c.wait;
        shell_ = std::make_unique<BrowserShell>(parts(), std::move(engine));
        ASSERT_TRUE(shell_->start());
        EXPECT_EQ(setups_, 0);  // the environment is still being made
        if (c.failure == nullptr) {
            ASSERT_TRUE(pump_until([&] { return setups_ == 1; }));
            EXPECT_FALSE(contains(lines_, "L'environnement WebView2 n'a pas pu être créé"));
        } else {
            static FakeEngine* running = nullptr;
            running = engine_.get();
            const UINT_PTR timer = ::SetTimer(
                nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) { running->finish_pending(); });
            const Status ran = shell_->run_message_loop();
            ::KillTimer(nullptr, timer);
            ASSERT_FALSE(ran);
            EXPECT_EQ(ran.error(), c.failure);
            EXPECT_EQ(setups_, 0);
        }
        EXPECT_EQ(engine_->environments_created(), c.created);
        EXPECT_EQ(contains(lines_,
                           "[App] Dossier de données WebView2 occupé (0x8007139F) : "
                           "nouvel essai dans"),
                  c.held > 0ms);
    }
}

TEST(EnvironmentFailureTest, OnlyAFolderHeldByAnotherProcessIsWorthAnotherTry) {
    struct Case {
        HRESULT result;
        bool held;
    };
    const Case cases[] = {
        {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), true},
        {E_ACCESSDENIED, true},
        {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), true},
        {HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION), true},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), false},
        {E_FAIL, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::webview2::user_data_folder_held(c.result), c.held)
            << platform::webview2::environment_failure_reason(c.result);
    }
    EXPECT_EQ(platform::webview2::environment_failure_reason(E_FAIL),
              "the WebView2 environment could not be created (0x80004005)");
}

// A close the page may keep navigates the view away to the window's first page (the shell's
// own), which runs the page's beforeunload (with the engine's own dialog): once the view shows
// that page, the close goes on with its way; cancelled, or not at all, the page kept the window
// and nothing happened, and a document of the page's own afterwards ends the question.
TEST_F(WindowLifeTest, TheCloseLetsThePageAnswerAndGoesOnOnlyWhenItLetsGo) {
    enum class Page { leaves, stays, goes_on, ends };
    struct Case {
        const char* name;
        std::function<void(BrowserShell&)> close;
        const char* way;
        std::vector<Page> answers;  // what the page does once asked
        bool closed;
    };
    auto by_user = [](BrowserShell& shell) {
        ::SendMessageW(shell.browser_window("main")->hwnd(), WM_CLOSE, 0, 0);
    };
    auto asked = [](shell::CloseWay way) {
        return [way](BrowserShell& shell) {
            const shell::WindowHandle main = shell.browser_window("main");
            EXPECT_TRUE(main->request_close(way));
        };
    };
    const Case cases[] = {
        {"close button, page lets go", by_user, "window", {Page::leaves}, true},
        {"close button, page stays", by_user, "window", {Page::stays}, false},
        {"Quitter, page lets go", asked(shell::CloseWay::quit), "quit", {Page::leaves}, true},
        {"relaunch, page stays",
         asked(shell::CloseWay::relaunch),
         "relaunch",
         {Page::stays},
         false},
        // The end of a navigation of the page's own that the close's replaced, then the close's.
        {"a navigation of the page's own cancelled first",
         asked(shell::CloseWay::quit),
         "quit",
         {Page::stays, Page::leaves},
         true},
        // Stayed and went on to a document of its own: a later end of its process is no close.
        {"stays, goes on, then its process ends",
         by_user,
         "window",
         {Page::stays, Page::goes_on, Page::ends},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        FakeWebView* view = start();
        ASSERT_NE(view, nullptr);
        HWND hwnd = shell_->browser_window("main")->hwnd();
        c.close(*shell_);
        settle();
        ASSERT_FALSE(view->navigations.empty());
        EXPECT_EQ(view->navigations.back(), L"zaltor://localhost/index.html");
        EXPECT_TRUE(events_.empty()) << ::testing::PrintToString(events_);
        for (Page answer : c.answers) {
            switch (answer) {
                case Page::leaves:
                case Page::stays:
                    view->complete_navigation(answer == Page::leaves);
                    break;
                case Page::goes_on:
                    view->source = L"http://localhost:8001/other";
                    view->content_loading();
                    view->navigation_completed();
                    break;
                case Page::ends:
                    view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                    break;
            }
            settle();
        }
        if (c.closed) {
            EXPECT_EQ(events_,
                      (std::vector<std::string>{std::string("main close_requested ") + c.way,
                                                "main destroyed"}));
            EXPECT_FALSE(::IsWindow(hwnd));
            continue;
        }
        EXPECT_FALSE(contains(events_, "close_requested")) << ::testing::PrintToString(events_);
        EXPECT_TRUE(::IsWindow(hwnd));
        // Asked again, the page answers again.
        const std::size_t before = view->navigations.size();
        c.close(*shell_);
        settle();
        EXPECT_EQ(view->navigations.size(), before + 1);
    }
}

// A page that cannot answer keeps nothing: its user could not close the window otherwise.
TEST_F(WindowLifeTest, APageThatCannotAnswerDoesNotKeepItsWindow) {
    struct Case {
        const char* name;
        bool page_may_keep;
        std::function<void(FakeWebView&)> before;  // what happens to the page first
        std::function<void(FakeWebView&)> after;   // what happens once it has been asked
    };
    const auto nothing = [](FakeWebView&) {};
    const auto ends = [](FakeWebView& view) {
        view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    };
    const auto hangs = [](FakeWebView& view) {
        view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    };
    const Case cases[] = {
        {"a window whose page may not keep it", false, nothing, nothing},
        {"a page whose process ended", true, ends, nothing},
        {"a page that does not answer", true, hangs, nothing},
        {"a page whose process ends while it is asked", true, nothing, ends},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        page_may_keep_ = c.page_may_keep;
        reload_when_gone_ = false;
        FakeWebView* view = start();
        ASSERT_NE(view, nullptr);
        c.before(*view);
        settle();
        HWND hwnd = shell_->browser_window("main")->hwnd();
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
        c.after(*view);
        settle();
        EXPECT_TRUE(contains(events_, "main close_requested window"))
            << ::testing::PrintToString(events_);
        EXPECT_FALSE(::IsWindow(hwnd));
    }
}

// A page that did not answer for a moment and answers again (the engine's reports stopped) is
// asked about a close again.
TEST_F(WindowLifeTest, APageThatAnswersAgainIsAskedAgain) {
    auto engine = engine_->engine();
    engine.page_unresponsive_limit = 100ms;
    FakeWebView* view = start(std::move(engine));
    ASSERT_NE(view, nullptr);
    view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    settle();
    std::this_thread::sleep_for(150ms);  // no report for longer than the limit
    HWND hwnd = shell_->browser_window("main")->hwnd();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    settle();
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_TRUE(events_.empty()) << ::testing::PrintToString(events_);
    EXPECT_EQ(view->navigations.back(), L"zaltor://localhost/index.html");
}

// The user cannot make the window smaller than its minimum, in physical pixels at the window's
// DPI, nor than the largest screen where that is smaller.
TEST_F(WindowLifeTest, TheWindowKeepsItsMinimumAtItsDpi) {
    start();
    HWND hwnd = shell_->browser_window("main")->hwnd();
    const int dpi = static_cast<int>(::GetDpiForWindow(hwnd));
    MINMAXINFO limits{};
    ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    int widest = 0;
    int tallest = 0;
    for (const auto& area : platform::webview2::work_areas()) {
        widest = std::max(widest, area.logical().width);
        tallest = std::max(tallest, area.logical().height);
    }
    EXPECT_EQ(limits.ptMinTrackSize.x, ::MulDiv(std::min(800, widest), dpi, 96));
    EXPECT_EQ(limits.ptMinTrackSize.y, ::MulDiv(std::min(500, tallest), dpi, 96));
}

}  // namespace
}  // namespace zaltor
