// The WebView2 shell against the fake engine, under Wine with real Win32 windows: what the
// shell asks of the engine and what it does with what a page sends. The fake stands where the
// loader's environment would be; nothing here needs the WebView2 runtime. (What every engine
// must do, closed windows, the hand-off, the origin rule, new windows and the rest, is the
// conformance suite's: tests/conformance/.)
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dialog_reader.h"
#include "fake_shell_fixture.h"
#include "fake_webview2/fake_engine.h"
#include "platform/platform.h"
#include "platform/webview2/app_identity.h"
#include "platform/webview2/desktop_place.h"
#include "platform/webview2/edit_keys.h"
#include "platform/webview2/menu_keys.h"
#include "platform/webview2/url_origin.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/win32/menu_window.h"
#include "platform/win32/wide.h"
#include "support/temp_env.h"

namespace zaltor {
namespace {

using platform::webview2::BrowserShell;
using platform::webview2::BrowserWindow;
using testing::fake_webview2::FakeEngine;
using testing::fake_webview2::FakeWebView;

// The splash asset in parts() carries this policy and the embedded-page test compares the served
// header with it, so changing it here changes both sides together.
constexpr const char* csp = "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'";
constexpr const char* external_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// What the handlers saw.
struct Seen {
    // Pushed before the reply is made, so once a reply has been delivered its command is already
    // here. Unknown commands are recorded too.
    std::vector<std::string> commands;
    // The ids given to MenuEntry::command, such as "open_file", not the labels shown in the menu.
    std::vector<std::string> menu_items;
    // Kept in the order the shell raises them. parts() also records "<label> page_gone", and
    // records nothing for a focus change.
    std::vector<std::string> events;  // "<label> close_requested|destroyed|focus <0|1>"
    // What the asset handler was asked for, without query or fragment. A request that the shell
    // answers by itself leaves no entry.
    std::vector<std::string> asset_paths;
    // Nothing empties this between two shells of the same test, so a test that starts several and
    // looks for one shell's lines has to clear it or rely on it having been empty before.
    std::vector<std::string> error_lines;
};

// Adds to the fixture a ready set of shell parts whose handlers record into seen_. A test takes
// parts(), changes what it needs, then either calls start() or builds the BrowserShell by hand
// when the engine's own functions must be changed first or the moments before the view exists
// matter. The handlers capture this, so they may run only while the test object lives.
class BrowserShellTest : public testing::FakeShellFixture {
  protected:
    // eval from another thread, the UI thread pumping meanwhile.
    Status eval_from_another_thread(const std::string& script) {
        // Looked up here on the UI thread, so the other thread does nothing but call eval.
        auto main = shell_->browser_window("main");
        std::optional<Status> outcome;
        std::thread caller([&] { outcome = main->eval(script); });
        // Pump first and join after: the outcome comes about while this thread pumps, and a join
        // placed earlier would stop the pumping that eval is waiting for.
        pump_until([&] { return outcome.has_value(); });
        caller.join();
        return outcome.value_or(Status::failure("no outcome"));
    }

    // Builds a new value on each call, so a test can change any field before moving it into a
    // shell without touching the next shell's parts.
    shell::ShellParts parts() {
        shell::ShellParts p;
        // The real process services, with only the error line replaced. The exit function stays
        // the real one, so a test in which the shell may end the process has to replace it as
        // well.
        p.process = platform::process_services(platform::os_platform());
        p.process.error_line = [this](std::string_view line) {
            // Makes a string of the view's characters, as the view need not outlive the call.
            seen_.error_lines.emplace_back(line);
        };
        p.config.asset_scheme = "zaltor";
        p.config.assets = [this](const std::string& path) {
            seen_.asset_paths.push_back(path);
            // The one page that exists. Its extra header is what shows that headers given by an
            // asset reach the response.
            if (path == "/splash_test.html") {
                return shell::AssetResponse{
                    200, "text/html", "<p>splash</p>", {{"Content-Security-Policy", csp}}};
            }
            // No extra headers here, so the response for a missing page is expected to carry a
            // content type and nothing more.
            return shell::AssetResponse{404, "text/plain", "not found", {}};
        };
        p.config.external_open_pattern = external_pattern;
        p.config.application_id = "com.zaltor.test";
        p.config.main_window = hidden_window("main", "http://localhost:8001/");
        // Needed for the menu bar. Windows made from hidden_window alone, like the splash screens
        // below, have none, and the menu key test relies on that difference.
        p.config.main_window.application_menu = true;
        // The title's first letter matters: the menu key test presses Alt+F and expects the letter
        // f.
        p.menu = {{"Fichier",
                   {shell::MenuEntry::command("open_file", "Ouvrir"),
                    shell::MenuEntry::standard(shell::StandardEdit::copy)}}};
        // "echo" gives back its text argument, or an empty string when there is none; "big" gives
        // big_value_; any other name is a failure reply.
        p.commands = [this](shell::App&, const std::string& command, const nlohmann::json& args) {
            seen_.commands.push_back(command);
            if (command == "echo") return shell::CommandReply::success(args.value("text", ""));
            if (command == "big") {
                return shell::CommandReply::success(big_value_);
            }
            return shell::CommandReply::failure("unknown command");
        };
        p.menu_handler = [this](shell::App&, shell::Window&, const std::string& item) {
            seen_.menu_items.push_back(item);
        };
        // Records and does nothing else, so a close request is not held back here and the window
        // goes on to be destroyed.
        p.window_events = [this](shell::App&, shell::Window& window, const shell::WindowEvent& e) {
            switch (e.kind) {
                case shell::WindowEventKind::close_requested:
                    seen_.events.push_back(window.label() + " close_requested");
                    break;
                case shell::WindowEventKind::destroyed:
                    seen_.events.push_back(window.label() + " destroyed");
                    break;
                case shell::WindowEventKind::focus_changed:
                    break;  // depends on the desktop's window manager
                case shell::WindowEventKind::page_gone:
                    seen_.events.push_back(window.label() + " page_gone");
                    break;
            }
        };
        return p;
    }

    Seen seen_;
    // Read through this when the "big" command runs, not copied by parts(), so it must be set
    // before the page posts that command and left alone until the reply is in.
    std::string big_value_;
};

TEST(UrlOriginTest, ReadsSchemeAndHostAsTheOriginRulesCompareThem) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
    };
    const Case cases[] = {
        {"http://localhost:8001/index.html", "http", "localhost"},
        {"HTTP://LocalHost/", "http", "localhost"},
        {"zaltor://localhost/splash.html", "zaltor", "localhost"},
        {"http://127.0.0.1:8001/", "http", "127.0.0.1"},
        {"http://localhost.example.com/", "http", "localhost.example.com"},
        {"http://localhost@example.com/", "http", "example.com"},
        {"http://example.com@localhost:8001/", "http", "localhost"},
        {"http://[::1]:8001/", "http", "[::1]"},
        {"about:blank", "about", ""},
        {"file:///C:/page.html", "file", ""},
        {"no scheme", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto origin = platform::webview2::origin_of(c.url);
        EXPECT_EQ(origin.scheme, c.scheme) << c.url;
        EXPECT_EQ(origin.host, c.host) << c.url;
    }
}

TEST_F(BrowserShellTest, EnvironmentRegistersTheAssetSchemeAndKeepsUserDataUnderLocalAppData) {
    // An accented user name, so the path has to survive the change from UTF-8 in the environment
    // to wide characters in the engine.
    const std::wstring local = L"C:\\users\\Hélène\\AppData\\Local";
    testing::ScopedEnv env;
    // Must come before start(), during which the folder is worked out and handed to the engine.
    env.set("LOCALAPPDATA", platform::win32::narrow(local).value_or(""));
    ASSERT_NE(start(parts()), nullptr);
    EXPECT_EQ(engine_.environments_created(), 1);
    EXPECT_EQ(engine_.scheme_registered(), L"zaltor");
    // The folder is LOCALAPPDATA, then the application id set in parts(), then WebView2.
    EXPECT_EQ(engine_.user_data_folder(), local + L"\\com.zaltor.test\\WebView2");
}

// Whether this thread has a window of the shell's browser-window class.
bool thread_has_browser_window() {
    // Hidden windows are enumerated as well, which matters because parts() keeps the main window
    // hidden.
    bool found = false;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // 64 characters are ample for the 19 of the class name compared below; a longer name
            // would be cut and simply not match.
            wchar_t name[64] = {};
            ::GetClassNameW(hwnd, name, 64);
            // The flag is only ever set, so windows listed after a match cannot undo it and the
            // enumeration may run to its end.
            if (std::wstring(name) == L"ZaltorBrowserWindow") *reinterpret_cast<bool*>(out) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(BrowserShellTest, TheApplicationIdOfTheInstalledShortcutIsSetBeforeTheFirstWindow) {
    // Declared before the engine that captures it by reference, and holding one entry per call, so
    // a second call would show as well as a late one.
    std::vector<std::pair<std::wstring, bool>> set;  // the id, and whether a window existed
    auto engine = engine_.engine();
    // Records the id in place of giving it to the process, and looks for a window at the moment of
    // the call; looking after start() would always find one.
    engine.set_application_id = [&set](const std::wstring& id) {
        set.emplace_back(id, thread_has_browser_window());
        return S_OK;
    };
    shell::ShellParts p = parts();
    p.config.application_id = "com.zaltor.zaltor_essential";
    // Built by hand rather than with start(parts()), since the changed engine has to be the one
    // the shell gets.
    shell_ = std::make_unique<BrowserShell>(std::move(p), std::move(engine));
    ASSERT_TRUE(shell_->start());
    ASSERT_TRUE(pump_until([&] { return main_view() != nullptr; }));
    // Exactly one call, with the id from the configuration, and false for the window: none had
    // been created yet.
    EXPECT_EQ(
        set, (std::vector<std::pair<std::wstring, bool>>{{L"com.zaltor.zaltor_essential", false}}));
}

// Calls the real function, so the id stays with the test process after this test ends.
TEST(ApplicationIdTest, TheProcessReadsBackTheIdItWasGiven) {
    ASSERT_EQ(platform::webview2::set_process_application_id(L"com.zaltor.zaltor_essential"), S_OK);
    PWSTR id = nullptr;
    const HRESULT read = ::GetCurrentProcessExplicitAppUserModelID(&id);
    if (read == E_NOTIMPL) {
        GTEST_SKIP() << "this Wine does not keep the id (its shcore stubs the pair)";
    }
    ASSERT_EQ(read, S_OK);
    // Copied before the buffer is freed: the caller owns what the call returned, and the
    // comparison comes after the free.
    const std::wstring read_back = id;
    ::CoTaskMemFree(id);
    EXPECT_EQ(read_back, L"com.zaltor.zaltor_essential");
}

TEST_F(BrowserShellTest, AUserDataFolderGivenByTheStartIsTheOneUsed) {
    auto engine = engine_.engine();
    // This path has no application id in it, so it cannot be mistaken for the folder derived from
    // LOCALAPPDATA.
    engine.user_data_folder = L"C:\\users\\someone\\AppData\\Local\\Zaltor\\WebView2";
    shell_ = std::make_unique<BrowserShell>(parts(), std::move(engine));
    ASSERT_TRUE(shell_->start());
    ASSERT_TRUE(pump_until([&] { return main_view() != nullptr; }));
    EXPECT_EQ(engine_.user_data_folder(), L"C:\\users\\someone\\AppData\\Local\\Zaltor\\WebView2");
}

TEST_F(BrowserShellTest, WhatIsAskedBeforeTheViewExistsRunsInOrderOnceItDoes) {
    // Built by hand so that nothing has pumped yet: the requests below must be made while the
    // window exists and its view does not.
    shell_ = std::make_unique<BrowserShell>(parts(), engine_.engine());
    ASSERT_TRUE(shell_->start());
    auto main = shell_->browser_window("main");
    ASSERT_NE(main, nullptr);
    // Two scripts with an event between them. The scripts wait for the view, the event waits
    // longer, until the page's bridge is ready.
    main->eval_detached("first()");
    ASSERT_TRUE(main->emit("progress", "50"));
    main->eval_detached("second()");
    EXPECT_EQ(engine_.view_for(main->hwnd()), nullptr);  // still being created

    // A second window shares the environment.
    const shell::WindowOptions splash =
        hidden_window("splashscreen", "zaltor://localhost/splash_test.html");
    ASSERT_TRUE(shell_->create_window(splash));
    // Waits for the main view and for no pending work, so the splash screen's view is there too
    // when it is looked up below.
    ASSERT_TRUE(pump_until([&] { return main_view() != nullptr && !engine_.has_pending(); }));
    EXPECT_EQ(engine_.environments_created(), 1);

    FakeWebView* view = main_view();
    // The navigation comes before the scripts although they were asked for first, and the scripts
    // keep their own order. The event is absent because it goes out as a posted message, not as a
    // script.
    EXPECT_EQ(view->log, (std::vector<std::wstring>{L"navigate http://localhost:8001/",
                                                    L"script first()", L"script second()"}));
    // The event waits for the page's bridge.
    EXPECT_TRUE(view->posted.empty());
    // The page's ready message, with this view's key, releases the waiting event.
    view->post_from_page(L"http://localhost:8001/", ready(view->bridge_key()));
    ASSERT_EQ(view->delivered().size(), 1u);
    // The payload stays the string "50"; it does not turn into a number on the way.
    EXPECT_EQ(nlohmann::json::parse(view->delivered()[0]),
              (nlohmann::json{{"v", 1}, {"event", "progress"}, {"payload", "50"}}));

    auto splash_view = engine_.view_for(shell_->browser_window("splashscreen")->hwnd());
    ASSERT_NE(splash_view, nullptr);
    EXPECT_EQ(splash_view->navigations,
              std::vector<std::wstring>{L"zaltor://localhost/splash_test.html"});
}

TEST_F(BrowserShellTest, EveryDocumentGetsTheBridgeAndOnlyTheTopLevelOneTheKey) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    // The order counts: the first script is the top-level document's and holds the key, the second
    // is the one for frames.
    ASSERT_EQ(view->document_scripts.size(), 2u);
    const std::string key = view->bridge_key();
    EXPECT_EQ(key.size(), 64u);
    const std::string top = platform::win32::narrow(view->document_scripts[0]).value_or("");
    const std::string frames = platform::win32::narrow(view->document_scripts[1]).value_or("");
    // rfind with position 0 can match at the start only, so this reads "begins with": the whole
    // script is inside the check for the top-level window.
    EXPECT_EQ(top.rfind("if (window.top === window) {", 0), 0u);
    EXPECT_NE(top.find("chrome.webview"), std::string::npos);
    // The key must be missing from the text itself, not just unused, since a frame's document runs
    // this script.
    EXPECT_EQ(frames.find(key), std::string::npos);
}

TEST_F(BrowserShellTest, CommandsAreAnsweredByIdOnlyForTheTopLevelLocalhostDocumentOfMain) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    const std::string key = view->bridge_key();
    // Sent once before the calls, because messages to the page wait until its bridge has said it
    // is ready.
    view->post_from_page(L"http://localhost:8001/", ready(key));

    struct Case {
        const wchar_t* source;
        bool delivered;
    };
    const Case cases[] = {
        {L"http://localhost:8001/index.html", true}, {L"zaltor://localhost/index.html", true},
        {L"http://127.0.0.1:8001/", false},          {L"http://localhost.example.com/", false},
        {L"http://localhost@example.com/", false},   {L"https://example.com/", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new id for each call, "call-1", "call-2" and so on, so the check below ties the reply
        // to this call and not to an earlier one.
        const std::string id = "call-" + std::to_string(++n);
        // Both records are emptied for each case, so one delivered message and one command, or
        // none, can be put down to this call alone.
        view->posted.clear();
        seen_.commands.clear();
        view->post_from_page(c.source, call(key, id, "echo", {{"text", "héllo"}}));
        // Commands run on the command thread; the reply comes back through the UI thread.
        pump_until([&] { return !view->delivered().empty(); });
        ASSERT_EQ(view->delivered().size(), 1u) << platform::win32::narrow(c.source).value_or("");
        const auto reply = nlohmann::json::parse(view->delivered()[0]);
        EXPECT_EQ(reply["id"], id);
        if (c.delivered) {
            EXPECT_EQ(reply["ok"], true);
            EXPECT_EQ(reply["value"], "héllo");
            EXPECT_EQ(seen_.commands, std::vector<std::string>{"echo"});
        } else {
            // A refused source still gets a reply under its id, so the page's call ends with an
            // error and does not wait for ever; the handler never runs.
            EXPECT_EQ(reply["ok"], false);
            EXPECT_EQ(reply["error"], "not allowed");
            EXPECT_TRUE(seen_.commands.empty());
        }
    }

    // Forged or keyless messages get no answer at all.
    view->posted.clear();
    // A wrong key. Without the right one the call is dropped with no reply, unlike a call with the
    // key from a refused source.
    view->post_from_page(L"http://localhost:8001/", call("0000", "x", "echo", {}));
    view->post_from_page(L"http://localhost:8001/", L"not json");
    // The condition is never true, so this pumps for the full 50 ms and gives a wrong answer time
    // to show up.
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(view->posted.empty());
    // Still empty from the last case above, which was refused. With an accepted case in last
    // place, the list would have to be cleared before this check.
    EXPECT_TRUE(seen_.commands.empty());
}

TEST_F(BrowserShellTest, AReplyLargerThanOnePieceArrivesWhole) {
    // Multi-byte characters across the piece boundaries.
    big_value_.clear();
    // 1000 groups of é, a quote and x. In JSON each quote becomes two characters, so a group takes
    // at least four and the reply at least 4000: with a limit of 1000, that is four pieces or
    // more.
    for (int i = 0; i < 3000; ++i) big_value_ += (i % 3 == 0) ? "é" : (i % 3 == 1 ? "\"" : "x");
    // The second argument lowers the size of a piece to 1000, so that a reply of moderate length
    // has to be split.
    FakeWebView* view = start(parts(), 1000);
    ASSERT_NE(view, nullptr);
    const std::string key = view->bridge_key();
    view->post_from_page(L"http://localhost:8001/", ready(key));
    view->post_from_page(L"http://localhost:8001/", call(key, "big-1", "big", {}));
    pump_until([&] { return !view->delivered().empty(); });
    EXPECT_GT(view->posted.size(), 3u);
    // A piece that begins with + has more to follow and one that begins with a full stop is the
    // last. Writing i + 1 < size keeps the unsigned count from wrapping when the list is empty.
    for (std::size_t i = 0; i + 1 < view->posted.size(); ++i) EXPECT_EQ(view->posted[i][0], L'+');
    EXPECT_EQ(view->posted.back()[0], L'.');
    // The pieces count as one delivered message, and it has to parse as JSON, so no character may
    // be lost or doubled where the text was cut.
    ASSERT_EQ(view->delivered().size(), 1u);
    const auto reply = nlohmann::json::parse(view->delivered()[0]);
    EXPECT_EQ(reply["id"], "big-1");
    EXPECT_EQ(reply["value"], big_value_);
}

// The page's requests of the asset scheme reach the shell from every source (frames, workers)
// where the runtime can filter by source; from the main frame's and same-origin frames' only
// on an older one.
TEST_F(BrowserShellTest, AssetRequestsAreFilteredFromEverySourceWhereTheRuntimeCan) {
    struct Case {
        bool newest;
        const wchar_t* filter;
    };
    const Case cases[] = {{true, L"zaltor://* from every source"}, {false, L"zaltor://*"}};
    for (const Case& c : cases) {
        // Set before start(), because the shell finds out what the runtime offers while it sets up
        // the view.
        engine_.set_newest_interfaces(c.newest);
        FakeWebView* view = start(parts());
        // The whole list is compared, so the order of the two filters and the absence of a third
        // are checked as well.
        ASSERT_NE(view, nullptr);
        // Documents are filtered for the navigation rule (webview2_navigation_test.cpp).
        EXPECT_EQ(view->resource_filters, (std::vector<std::wstring>{L"* documents", c.filter}));
        stop();
    }
}

// A release window offers none of the browser's own tools and keys; on a runtime older than
// the SDK, what it cannot turn off is said.
TEST_F(BrowserShellTest, TheViewOffersNoDeveloperToolsBrowserKeysOrAutofill) {
    // Compared as a whole map, so touching any further setting fails the test. Zoom is the one
    // left on, and the default context menu setting is not touched on a newer runtime.
    const std::map<std::string, bool> newest{
        {"AreDevToolsEnabled", false},       {"AreDefaultScriptDialogsEnabled", false},
        {"IsZoomControlEnabled", true},      {"AreBrowserAcceleratorKeysEnabled", false},
        {"IsGeneralAutofillEnabled", false}, {"IsPasswordAutosaveEnabled", false},
        {"IsSwipeNavigationEnabled", false}};
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->settings().values, newest);
    // Checked before the second start, so the lines looked for further down can come only from the
    // older runtime.
    EXPECT_TRUE(seen_.error_lines.empty());
    stop();

    engine_.set_newest_interfaces(false);
    view = start(parts());
    // The older interfaces offer fewer switches: three of the values are the same as before, and
    // the context menu is now turned off whole.
    ASSERT_NE(view, nullptr);
    // Its context menu cannot be cut down either: it has none (webview2_navigation_test.cpp).
    EXPECT_EQ(view->settings().values,
              (std::map<std::string, bool>{{"AreDevToolsEnabled", false},
                                           {"AreDefaultContextMenusEnabled", false},
                                           {"AreDefaultScriptDialogsEnabled", false},
                                           {"IsZoomControlEnabled", true}}));
    for (const char* missing : {"AreBrowserAcceleratorKeysEnabled", "IsGeneralAutofillEnabled",
                                "IsPasswordAutosaveEnabled", "IsSwipeNavigationEnabled"}) {
        // Each missing setting has a line of its own that names the window and the setting.
        // Searching, not comparing the list, leaves room for other lines.
        EXPECT_NE(std::find(seen_.error_lines.begin(), seen_.error_lines.end(),
                            std::string("[App] Fenêtre main : réglage ") + missing +
                                " absent de ce runtime WebView2"),
                  seen_.error_lines.end())
            << missing;
    }
}

TEST_F(BrowserShellTest, EmbeddedPagesAreServedWithStatusContentTypeAndPolicy) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);

    // The query and the fragment must not reach the asset handler; the paths recorded at the end
    // show them gone.
    auto page = view->request(L"zaltor://localhost/splash_test.html?x=1#top");
    ASSERT_TRUE(page.answered);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.reason, L"OK");
    // The charset is added to the asset's plain text/html. Header lines are separated by CRLF,
    // with none after the last.
    EXPECT_EQ(page.headers,
              L"Content-Type: text/html; charset=utf-8\r\n"
              L"Content-Security-Policy: " +
                  wide(csp));
    EXPECT_EQ(page.body, "<p>splash</p>");

    auto missing = view->request(L"zaltor://localhost/nothing.html");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.headers, L"Content-Type: text/plain; charset=utf-8");

    // Another host of the scheme reaches no page.
    auto elsewhere = view->request(L"zaltor://example.com/splash_test.html");
    EXPECT_EQ(elsewhere.status, 404);
    // Two paths for three requests: the one for the other host was answered 404 without asking the
    // asset handler.
    EXPECT_EQ(seen_.asset_paths, (std::vector<std::string>{"/splash_test.html", "/nothing.html"}));
}

// What a sent key was: virtual key, up or down, and whether it carries the shell's mark.
std::wstring key_text(const INPUT& input) {
    // The virtual key of a letter is its capital's character code, so 'X' can be written out as it
    // stands. Control has no such character and gets a name.
    std::wstring text = input.ki.wVk == VK_CONTROL ? L"ctrl" : std::wstring(1, input.ki.wVk);
    text += (input.ki.dwFlags & KEYEVENTF_KEYUP) ? L" up" : L" down";
    // A proper key adds nothing here, so a missing mark or another kind of input shows as extra
    // words and fails the comparison with the expected text.
    if (input.ki.dwExtraInfo != platform::webview2::sent_edit_key_mark) text += L" unmarked";
    if (input.type != INPUT_KEYBOARD) text += L" not a key";
    return text;
}

TEST_F(BrowserShellTest, MenuChoicesReachTheHandlerAndEditItemsSendTheEditingKeysToTheView) {
    std::vector<std::wstring> keys;
    auto engine = engine_.engine();
    // Stands in for SendInput: it returns the full count, as the system does when it has taken all
    // the events, and nothing is really typed on the desktop.
    engine.send_input = [&keys](const std::vector<INPUT>& input) {
        for (const INPUT& i : input) keys.push_back(key_text(i));
        return static_cast<UINT>(input.size());
    };
    shell::ShellParts p = parts();
    // The window has to be shown, since it must be in front for the editing keys to be sent.
    p.config.main_window.visible = true;
    // Replaces the menu of parts() with one that has all four editing items beside a plain
    // command.
    p.menu = {{"Édition",
               {shell::MenuEntry::command("open_file", "Ouvrir"),
                shell::MenuEntry::standard(shell::StandardEdit::cut),
                shell::MenuEntry::standard(shell::StandardEdit::copy),
                shell::MenuEntry::standard(shell::StandardEdit::paste),
                shell::MenuEntry::standard(shell::StandardEdit::select_all)}}};
    shell_ = std::make_unique<BrowserShell>(std::move(p), std::move(engine));
    ASSERT_TRUE(shell_->start());
    ASSERT_TRUE(pump_until([&] { return !engine_.has_pending() && main_view() != nullptr; }));
    FakeWebView* view = main_view();
    auto main = shell_->browser_window("main");
    ASSERT_NE(main->menu_bar(), nullptr);
    ::SendMessageW(main->hwnd(), WM_COMMAND, main->command_id("open_file"), 0);
    // SendMessage to a window of the same thread runs its procedure before it returns, so the
    // choice is already recorded and no pumping is needed.
    EXPECT_EQ(seen_.menu_items, std::vector<std::string>{"open_file"});

    // An editing item's id is first_edit_id plus the number of its enum value. Both records are
    // emptied first, so each check sees a single choice.
    auto choose = [&](shell::StandardEdit edit) {
        keys.clear();
        view->log.clear();
        ::SendMessageW(main->hwnd(), WM_COMMAND,
                       platform::win32::first_edit_id + static_cast<UINT>(edit), 0);
    };
    ::SetForegroundWindow(main->hwnd());
    // Coming to the front may take some messages, and a choice made before that would send no
    // keys.
    ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == main->hwnd(); }));
    const std::pair<shell::StandardEdit, char> items[] = {
        {shell::StandardEdit::cut, 'X'},
        {shell::StandardEdit::copy, 'C'},
        {shell::StandardEdit::paste, 'V'},
        {shell::StandardEdit::select_all, 'A'},
    };
    for (const auto& [edit, letter] : items) {
        choose(edit);
        const std::wstring k(1, static_cast<wchar_t>(letter));
        // Control goes down before the letter and up after it, so cut gives ctrl down, X down, X
        // up, ctrl up. A key left down would affect what the user types next.
        EXPECT_EQ(keys,
                  (std::vector<std::wstring>{L"ctrl down", k + L" down", k + L" up", L"ctrl up"}))
            << letter;
        // The view has the focus first, and no script does the editing.
        EXPECT_EQ(view->log, std::vector<std::wstring>{L"focus"}) << letter;
    }
    EXPECT_TRUE(view->scripts.empty() ||
                view->scripts.back().find(L"execCommand") == std::wstring::npos);
    // Still the one "open_file": the editing items are dealt with inside the shell and never reach
    // the menu handler.
    EXPECT_EQ(seen_.menu_items.size(), 1u);

    // Keys go only to the shell's own window in front, never to another program's.
    ::ShowWindow(main->hwnd(), SW_HIDE);
    // Hiding the window makes it lose the front, and the test goes on only once that has happened.
    ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() != main->hwnd(); }));
    choose(shell::StandardEdit::paste);
    EXPECT_TRUE(keys.empty());
}

TEST(MenuKeysTest, AltAloneAltLetterAndF10OpenTheMenuAndOtherKeysStayThePages) {
    using platform::webview2::MenuKey;
    constexpr auto down = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    constexpr auto up = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    constexpr auto plain_down = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    // The fields, in order, are the kind of event, the virtual key, the character, then Alt, Ctrl,
    // Shift and whether the key is repeating, as the cases below use them.
    const MenuKey alt_down{down, VK_MENU, 0, true};
    // Alt is false here because at its own release the key no longer counts as held.
    const MenuKey alt_up{up, VK_MENU, 0, false};
    auto alt_with = [](wchar_t c) { return MenuKey{down, static_cast<UINT>(c), c, true}; };
    // What each key gives: "-" for the page's, "bar" for the menu bar, else the menu's letter.
    struct Case {
        const char* name;
        std::vector<MenuKey> keys;
        std::vector<std::wstring> outcome;
        // Calls reset() just before the last key, as when the window loses activation between Alt
        // going down and coming up; the release must then not open the menu bar.
        bool deactivated_before_last = false;
    };
    // Alt opens the bar on its release, and only if nothing else was pressed meanwhile. In Alt+F
    // the letter has used up the Alt, and in Alt+X even a letter of no menu does, so both releases
    // give "-".
    const std::vector<Case> cases = {
        {"Alt alone", {alt_down, alt_up}, {L"-", L"bar"}},
        {"Alt held down",
         {alt_down, {down, VK_MENU, 0, true, false, false, true}, alt_up},
         {L"-", L"-", L"bar"}},
        {"Alt+F",
         {alt_down, alt_with(L'F'), {up, 'F', L'F', true}, alt_up},
         {L"-", L"f", L"-", L"-"}},
        {"Alt+é, a menu's first letter", {alt_down, alt_with(L'\u00e9')}, {L"-", L"\u00e9"}},
        {"Alt+X, no menu's letter", {alt_down, alt_with(L'X'), alt_up}, {L"-", L"-", L"-"}},
        {"AltGr+E (Ctrl+Alt)", {{down, 'E', L'E', true, true}}, {L"-"}},
        {"Alt+Tab then back", {alt_down, alt_up}, {L"-", L"-"}, true},
        {"F10", {{down, VK_F10, 0, false}}, {L"bar"}},
        {"Shift+F10, the context menu", {{down, VK_F10, 0, false, false, true}}, {L"-"}},
        {"Ctrl+C", {{plain_down, 'C', L'C', false, true}}, {L"-"}},
    };
    for (const Case& c : cases) {
        // A new object for each case, because it remembers an Alt that is down. The letters it
        // knows are the titles' first ones, compared without regard to case: f, é and a.
        platform::webview2::MenuKeys keys({L"Fichier", L"\u00c9dition", L"Aide"});
        std::vector<std::wstring> outcome;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            if (c.deactivated_before_last && i + 1 == c.keys.size()) keys.reset();
            // Three outcomes in one value: empty leaves the key to the page, zero opens the bar
            // with no menu chosen, and any other number is the letter of the menu to open.
            const auto menu = keys.on_key(c.keys[i]);
            outcome.push_back(!menu        ? L"-"
                              : *menu == 0 ? L"bar"
                                           : std::wstring(1, static_cast<wchar_t>(*menu)));
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

TEST_F(BrowserShellTest, MenuKeysFromThePageOpenTheWindowsMenu) {
    FakeWebView* view = start(parts());  // the menu "Fichier"
    ASSERT_NE(view, nullptr);
    HWND hwnd = shell_->browser_window("main")->hwnd();
    // Takes one waiting WM_SYSCOMMAND off the main window's queue and gives its letter, or nothing
    // if there is none. Removing it keeps one key's message from being counted for the next key.
    auto queued_menu = [hwnd]() -> std::optional<LPARAM> {
        MSG msg;
        if (!::PeekMessageW(&msg, hwnd, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) return {};
        // The system uses the low four bits of wParam for itself, so they are masked off before
        // the command is compared.
        if ((msg.wParam & 0xFFF0) != SC_KEYMENU) return {};
        return msg.lParam;
    };
    // press_key tells whether the shell took the key from the page. The presses form one sequence:
    // Alt going down stays the page's, the F that follows opens the menu, and the release of Alt
    // then opens nothing.
    EXPECT_FALSE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_MENU, true));
    EXPECT_TRUE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'F', true));
    EXPECT_EQ(queued_menu(), LPARAM{'f'});
    EXPECT_FALSE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, VK_MENU, false));
    EXPECT_EQ(queued_menu(), std::nullopt);
    EXPECT_TRUE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F10, false));
    // F10 gives zero, the bar itself, where Alt+F gave the letter of a menu.
    EXPECT_EQ(queued_menu(), LPARAM{0});
    EXPECT_FALSE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F5, false));
    EXPECT_EQ(queued_menu(), std::nullopt);

    // A window without a menu bar leaves every menu key to its page.
    ASSERT_TRUE(shell_->create_window(hidden_window("splashscreen", "zaltor://localhost/")));
    auto splash = shell_->browser_window("splashscreen");
    ASSERT_TRUE(pump_until([&] { return engine_.view_for(splash->hwnd()) != nullptr; }));
    FakeWebView* splash_view = engine_.view_for(splash->hwnd());
    EXPECT_FALSE(splash_view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'F', true));
    EXPECT_FALSE(
        splash_view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F10, false));
    // The queue read here is still the main window's: keys pressed in the splash screen must not
    // open the menu of another window.
    EXPECT_EQ(queued_menu(), std::nullopt);
}

TEST_F(BrowserShellTest, MinimisingHidesTheViewAndRestoringShowsItAtTheWindowsSize) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    HWND hwnd = shell_->browser_window("main")->hwnd();
    EXPECT_TRUE(view->visible);
    ::ShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(hwnd));
    EXPECT_FALSE(view->visible);
    // Remembered so that a size given on restoring can be told from those given before minimising.
    const std::size_t sized = view->bounds.size();
    ::ShowWindow(hwnd, SW_RESTORE);
    ASSERT_FALSE(::IsIconic(hwnd));
    EXPECT_TRUE(view->visible);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // Strictly more than before: restoring has to size the view again, and the last size must be
    // the whole client area.
    ASSERT_GT(view->bounds.size(), sized);
    EXPECT_TRUE(::EqualRect(&view->bounds.back(), &client));
    EXPECT_GT(client.right, 0);
    // Covers the view's whole life, the minimised time included, when the window's client area is
    // empty and must not be passed on to the view.
    for (const RECT& r : view->bounds) {
        EXPECT_FALSE(r.right - r.left == 0 && r.bottom - r.top == 0) << "a 0 x 0 view";
    }
}

// A frame is in logical pixels and the result in physical ones. The first monitor whose logical
// area holds the whole frame is taken, and the frame is scaled by that monitor's DPI over 96.
TEST(DesktopPlaceTest, APlaceGoesOnTheMonitorThatHoldsItAtThatMonitorsDpi) {
    using platform::webview2::WorkArea;
    // A 1920 x 1040 primary monitor at 100 %, and on its right a 3840 x 2120 one at 200 %
    // (1920 x 1060 logical, from x = 960 logical).
    const std::vector<WorkArea> areas = {{{0, 0, 1920, 1040}, 96}, {{1920, 0, 5760, 2120}, 192}};
    struct Case {
        const char* name;
        shell::Rect frame;
        std::optional<RECT> physical;
    };
    // On the second monitor the scale is 192 / 96 = 2: x 2000 becomes 4000 and the right edge
    // (2000 + 800) x 2 = 5600. The frame at 1500 ends at 2300, past the primary's 1920, so the
    // second takes it; the one at 2500 ends at 3300, past the second's 2880, so no monitor does.
    const Case cases[] = {
        {"on the primary monitor", {100, 50, 800, 600}, RECT{100, 50, 900, 650}},
        {"on the second monitor, twice the pixels",
         {2000, 100, 800, 600},
         RECT{4000, 200, 5600, 1400}},
        // The logical areas overlap (960 to 1920): the primary monitor is asked first.
        {"in the overlap, whole on the primary", {1000, 100, 800, 600}, RECT{1000, 100, 1800, 700}},
        {"in the overlap, past the primary", {1500, 100, 800, 600}, RECT{3000, 200, 4600, 1400}},
        {"past the second", {2500, 100, 800, 600}, std::nullopt},
        {"below every monitor", {100, 1500, 800, 600}, std::nullopt},
        {"of no size", {100, 50, 0, 600}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<RECT> got = platform::webview2::physical_frame(c.frame, areas);
        // Has to stop the test on a mismatch, as the comparison below reads both values.
        ASSERT_EQ(got.has_value(), c.physical.has_value()) << c.name;
        if (got) {
            EXPECT_TRUE(::EqualRect(&*got, &*c.physical)) << c.name;
        }
    }
    // The physical left edge 1920 divided by 2 is 960, and the physical width of 3840 divided by 2
    // is 1920.
    EXPECT_EQ(areas[1].logical().x, 960);
    EXPECT_EQ(areas[1].logical().width, 1920);
}

TEST_F(BrowserShellTest, TheMainWindowOpensAtTheRememberedPlace) {
    struct Case {
        const char* name;
        shell::WindowPlace place;
        // False says only that the window is not at the remembered frame; where it opens instead
        // is not checked.
        bool moved;  // the window's normal frame is the place's
        bool zoomed;
    };
    const Case cases[] = {
        {"a frame on the primary monitor", {{120, 90, 700, 500}, false}, true, false},
        {"maximised, with its normal frame", {{60, 40, 640, 480}, true}, true, true},
        {"off every monitor", {{100000, 90, 700, 500}, false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<shell::Rect> areas_seen;
        shell::ShellParts p = parts();
        p.config.main_window.visible = true;
        // The shell passes the work areas and gets the remembered place back. The function holds
        // references to variables of this loop, so the shell has to be stopped before the turn
        // ends.
        p.config.main_window_place = [&](const std::vector<shell::Rect>& areas) {
            areas_seen = areas;
            return std::optional<shell::WindowPlace>(c.place);
        };
        ASSERT_NE(start(std::move(p)), nullptr);
        HWND hwnd = shell_->browser_window("main")->hwnd();
        ASSERT_FALSE(areas_seen.empty());  // the work areas, in logical pixels
        EXPECT_GT(areas_seen.front().width, 0);
        WINDOWPLACEMENT placement{};
        // The system refuses the call unless the length is filled in first.
        placement.length = sizeof placement;
        ASSERT_TRUE(::GetWindowPlacement(hwnd, &placement));
        const RECT& r = placement.rcNormalPosition;  // workspace coordinates; 96 DPI here
        const shell::Rect& f = c.place.frame;
        // The normal position is kept even while the window is maximised, so the maximised case
        // can be held to its frame in the same way.
        const bool at_place = r.left == f.x && r.top == f.y && r.right - r.left == f.width &&
                              r.bottom - r.top == f.height;
        EXPECT_EQ(at_place, c.moved);
        EXPECT_EQ(::IsZoomed(hwnd) != FALSE, c.zoomed);
        stop();
    }
}

TEST_F(BrowserShellTest, EvalFromAnotherThreadReportsThePagesOutcome) {
    start(parts());
    // One shell serves both results: the fake is told what to answer just before each script is
    // run.
    for (HRESULT result : {S_OK, E_FAIL}) {
        engine_.set_script_result(result);
        EXPECT_EQ(static_cast<bool>(eval_from_another_thread("answer()")), result == S_OK);
    }
}

// ExecuteScript reports a script that throws as a success with "null"; where the runtime has
// ExecuteScriptWithResult, a thrown script is a failure with its exception's message.
TEST_F(BrowserShellTest, AScriptThatThrowsFailsTheEvalWhereTheRuntimeCanTell) {
    struct Case {
        bool newest;
        bool throws;
        const char* error;  // nullptr: success
    };
    // The last row is the one to keep in mind: on an older runtime a script that throws still
    // counts as a success, so a caller cannot rely on the outcome there.
    const Case cases[] = {
        {true, false, nullptr},
        {true, true, "the script threw an exception: Uncaught Error: thrown by the page"},
        {false, false, nullptr},
        {false, true, nullptr},  // the older runtime cannot tell
    };
    for (const Case& c : cases) {
        engine_.set_newest_interfaces(c.newest);
        engine_.set_script_throws(c.throws);
        start(parts());
        const Status outcome = eval_from_another_thread("mayThrow()");
        if (c.error == nullptr) {
            EXPECT_TRUE(outcome) << outcome.error();
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), c.error);
        }
        stop();
    }
}

// Document scripts are in place for a document only once their registration has completed:
// the first navigation, and everything asked after it, wait for both.
TEST_F(BrowserShellTest, TheFirstNavigationWaitsForBothDocumentScriptRegistrations) {
    // Holds back the completion of both registrations until the test releases it, which opens a
    // gap between registering the scripts and having them in place.
    engine_.set_document_scripts_late(true);
    shell_ = std::make_unique<BrowserShell>(parts(), engine_.engine());
    ASSERT_TRUE(shell_->start());
    ASSERT_TRUE(pump_until([&] { return main_view() != nullptr && !engine_.has_pending(); }));
    FakeWebView* view = main_view();
    shell_->browser_window("main")->eval_detached("early()");
    // Pumps for the full 50 ms, so a navigation or a script that did not wait would have time to
    // appear in the log.
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(view->document_scripts.size(), 2u);
    EXPECT_TRUE(view->log.empty());
    engine_.complete_document_scripts();
    EXPECT_EQ(view->document_scripts_done, 2u);
    // Read straight after the release with no pumping between: the completion itself starts the
    // navigation and then runs the waiting script.
    EXPECT_EQ(view->log,
              (std::vector<std::wstring>{L"navigate http://localhost:8001/", L"script early()"}));
}

// The engine's own failures to create what a window needs: no view, the waiting scripts
// fail, and a French line says what failed with the engine's code (a held user-data folder
// after its one retry).
TEST_F(BrowserShellTest, AnEngineThatCannotCreateTheViewFailsWaitingScriptsAndSaysWhy) {
    struct Case {
        // Chooses which of the two steps fails. The line expected differs too: a failed controller
        // names its window, a failed environment belongs to none.
        bool environment;  // the environment fails, else the controller
        HRESULT result;
        const char* line;
    };
    const Case cases[] = {
        // No runtime found; the user-data folder cannot be written; another environment of
        // the same folder with other options.
        {true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "[App] L'environnement WebView2 n'a pas pu être créé (0x80070002)"},
        {true, E_ACCESSDENIED, "[App] L'environnement WebView2 n'a pas pu être créé (0x80070005)"},
        {true, HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
         "[App] L'environnement WebView2 n'a pas pu être créé (0x8007139F)"},
        // The creation aborted (its parent window went, the browser process ended); the
        // browser process could not be reached.
        {false, E_ABORT, "[App] Fenêtre main : la vue web n'a pas pu être créée (0x80004004)"},
        {false, E_ACCESSDENIED,
         "[App] Fenêtre main : la vue web n'a pas pu être créée (0x80070005)"},
    };
    for (const Case& c : cases) {
        // Both results are set on each turn, so the failure of the turn before does not carry
        // over.
        engine_.set_environment_result(c.environment ? c.result : S_OK);
        engine_.set_controller_result(c.environment ? S_OK : c.result);
        seen_.error_lines.clear();
        auto engine = engine_.engine();
        // Shortens the wait before the retry on a held folder, so that the retry falls within the
        // test.
        engine.held_folder_wait = std::chrono::milliseconds(20);
        shell_ = std::make_unique<BrowserShell>(parts(), std::move(engine));
        ASSERT_TRUE(shell_->start());
        // Asked while the view is still to come, so the script is waiting when the creation fails
        // and has to be failed with it, or its caller would stay blocked.
        const Status outcome = eval_from_another_thread("x()");
        ASSERT_FALSE(outcome);
        // The caller gets the same general text in all cases; the engine's code is given only in
        // the error line.
        EXPECT_EQ(outcome.error(), "the web view could not be created");
        EXPECT_EQ(main_view(), nullptr);
        EXPECT_NE(std::find(seen_.error_lines.begin(), seen_.error_lines.end(), c.line),
                  seen_.error_lines.end())
            << c.line;
        stop();
    }
}

TEST_F(BrowserShellTest, CloseRequestAndDestructionBecomeWindowEvents) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    // Kept beyond the close so that the window object can be asked afterwards how it answers once
    // its window is gone.
    auto main = shell_->browser_window("main");
    HWND hwnd = main->hwnd();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    // Both events are in by the time SendMessage returns, the request before the destruction.
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"main close_requested", "main destroyed"}));
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_TRUE(view->closed);
    // The shell no longer finds the window by its label, although this test still holds the
    // object.
    EXPECT_EQ(shell_->browser_window("main"), nullptr);
    EXPECT_FALSE(main->show());  // a closed window refuses, with its label
    EXPECT_EQ(main->show().error(), "window main is closed");
}

TEST_F(BrowserShellTest, TheEndOfTheSessionIsATerminationRequest) {
    int terminations = 0;
    shell::ShellParts p = parts();
    // Counts only, so the process stays up and the two messages can be told apart: FALSE means
    // that the session is not ending after all.
    p.termination = [&terminations](shell::App&) { ++terminations; };
    start(std::move(p));
    HWND hwnd = shell_->browser_window("main")->hwnd();
    ::SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0);  // the session goes on
    EXPECT_EQ(terminations, 0);
    ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(terminations, 1);
}

TEST_F(BrowserShellTest, AStopThatOutlastsTheSessionsEndEndsTheProcessItself) {
    // -1 stands for "not ended yet", which leaves zero free as the status to check. Atomic,
    // because the limit and the stuck stop need not run on the same thread.
    std::atomic<int> exited{-1};
    shell::ShellParts p = parts();
    p.process.exit = [&exited](int status) { exited = status; };  // the real one never returns
    // A stop stuck (a backend that never answers, a held slot) until the process ends.
    p.termination = [&exited](shell::App&) {
        // Stays stuck until the exit has been recorded. The bound, 1000 turns of 10 ms or about 10
        // s, lets the test fail rather than hang if the limit never acts.
        for (int i = 0; i < 1000 && exited < 0; ++i) ::Sleep(10);
    };
    auto engine = engine_.engine();
    // Far shorter than the 10 s for which the stop above can last, so it is the limit that ends
    // the wait.
    engine.session_end_limit = std::chrono::milliseconds(50);
    shell_ = std::make_unique<BrowserShell>(std::move(p), std::move(engine));
    ASSERT_TRUE(shell_->start());
    ASSERT_TRUE(pump_until([&] { return main_view() != nullptr; }));
    ::SendMessageW(shell_->browser_window("main")->hwnd(), WM_ENDSESSION, TRUE, 0);
    // Status 0: an exit at the end of the session does not count as an error, even when the stop
    // was not finished.
    EXPECT_EQ(exited, 0);
    ASSERT_FALSE(seen_.error_lines.empty());
    EXPECT_NE(seen_.error_lines.back().find("[App] Fin de session"), std::string::npos);
}

// Without an environment no window can show a page: the message loop ends and the shell
// reports that it could not run, with the engine's code (the start-up's fatal error).
TEST_F(BrowserShellTest, AnEnvironmentThatCannotBeCreatedEndsTheLoopWithTheReason) {
    engine_.set_environment_result(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    shell_ = std::make_unique<BrowserShell>(parts(), engine_.engine());
    ASSERT_TRUE(shell_->start());
    // The engine's completions come from the loop, as the real engine's do.
    static FakeEngine* running = nullptr;
    // A timer callback is a plain function pointer and its lambda can capture nothing, so the
    // engine is reached through a static pointer.
    running = &engine_;
    // With no window the timer belongs to this thread and fires from its message loop. The id
    // returned is the one needed to stop it.
    const UINT_PTR timer =
        ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { running->finish_pending(); });
    // Returns because the failure ends the loop; nothing else in this test asks it to stop.
    const Status ran = shell_->run_message_loop();
    ::KillTimer(nullptr, timer);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(),
              "the WebView2 environment could not be created (0x80070002): no WebView2 runtime "
              "was found");
}

// The question is a dialog owned by the window, with the question's title, texts and buttons;
// only a button answers it, and closing the window first is a failure.
TEST_F(BrowserShellTest, AQuestionIsADialogOverTheWindowAnsweredByItsButtons) {
    start(parts());
    auto main = shell_->browser_window("main");
    // The position of a button in choices is the number the answer gives: 0 for the first, 1 for
    // the second.
    const shell::Question question{.title = "Zaltor Essential",
                                   .message = "Le serveur s'est arrêté (code 1).",
                                   .detail = "Redémarrez-le, ou quittez l'application.",
                                   .choices = {"Redémarrer", "Quitter"}};
    enum class User { press_first, press_second, close_window };
    struct Case {
        User user;
        bool answered;
        std::size_t choice;
    };
    // Closing the window has to come last, since the same window serves all three cases.
    const Case cases[] = {
        {User::press_second, true, 1},
        {User::press_first, true, 0},
        {User::close_window, false, 0},
    };
    for (const Case& c : cases) {
        std::optional<Result<std::size_t>> answer;
        // Asked from another thread, because a question asked on the UI thread is refused at once.
        std::thread asker([&] { answer = main->ask(question); });
        // The user, on a thread of their own: the dialog's modal loop holds the UI thread.
        std::vector<std::string> buttons;
        std::string statics;
        std::thread user([&] {
            HWND dialog = testing::wait_for_dialog(::GetCurrentProcessId(), "Zaltor Essential",
                                                   std::chrono::seconds(10));
            // Nothing is collected then, and the check of the buttons below fails on the empty
            // list.
            if (dialog == nullptr) return;
            EXPECT_EQ(::GetWindow(dialog, GW_OWNER), main->hwnd());
            // Escape is no answer.
            ::PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
            ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            // The two messages are posted, not sent, so the dialog needs time to handle them
            // before the test can say that it is still open.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(::IsWindow(dialog));
            // Read before the answer is given: the controls go away with the dialog.
            buttons = testing::texts(testing::dialog_controls(dialog, L"Button"));
            for (const auto& text : testing::texts(testing::dialog_controls(dialog, L"Static"))) {
                statics += text + "\n";
            }
            switch (c.user) {
                case User::press_first:
                    testing::press_button(dialog, "Redémarrer");
                    break;
                case User::press_second:
                    testing::press_button(dialog, "Quitter");
                    break;
                case User::close_window:
                    // Closes the owner, not the dialog, and the question must then end with a
                    // failure instead of waiting for a button.
                    EXPECT_TRUE(main->close());
                    break;
            }
        });
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        asker.join();
        // Both threads are joined before the buttons and texts are compared, because the user's
        // thread fills them in.
        user.join();
        EXPECT_EQ(buttons, (std::vector<std::string>{"Redémarrer", "Quitter"}));
        EXPECT_NE(statics.find("Le serveur s'est arrêté (code 1)."), std::string::npos) << statics;
        EXPECT_NE(statics.find("Redémarrez-le, ou quittez l'application."), std::string::npos)
            << statics;
        ASSERT_EQ(answer->ok(), c.answered) << (answer->ok() ? "" : answer->error());
        if (c.answered) {
            EXPECT_EQ(answer->value(), c.choice);
        } else {
            // The same text that a closed window gives to its other calls.
            EXPECT_EQ(answer->error(), "window main is closed");
        }
    }
    EXPECT_FALSE(shell_->browser_window("main"));
}

TEST_F(BrowserShellTest, AQuestionAskedOnTheUiThreadFailsAtOnce) {
    start(parts());
    // The test runs on the UI thread, which would have to show the dialog and wait for its answer
    // at the same time. The refusal comes straight back, so no second thread and no pumping are
    // needed.
    const auto answer = shell_->browser_window("main")->ask({"t", "m", "", {"A", "B"}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "a question cannot wait on the event loop");
}

}  // namespace
}  // namespace zaltor
