// What a page of the WebView2 shell may navigate to and what its context menu offers, against
// the fake engine under Wine: the main window held to the front end (NavigationStarting
// cancelled, admitted addresses handed to the desktop once), the new-window rule, documents the
// window cannot show stopped and saved instead, and the menu cut down to its editing items.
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

#include "fake_shell_fixture.h"
#include "fake_webview2/fake_engine.h"
#include "platform/platform.h"
#include "platform/webview2/webview2_shell.h"

namespace zaltor {
namespace {

using platform::webview2::BrowserShell;
using testing::fake_webview2::FakeEngine;
using testing::fake_webview2::FakeWebView;
using testing::fake_webview2::PageNavigation;
using testing::fake_webview2::ResponseSeen;

constexpr COREWEBVIEW2_NAVIGATION_KIND back_or_forward =
    COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
constexpr COREWEBVIEW2_NAVIGATION_KIND reload = COREWEBVIEW2_NAVIGATION_KIND_RELOAD;
// NavigationStarting's IsUserInitiated and IsRedirected.
constexpr bool link = true;
constexpr bool script = false;
constexpr bool redirect = true;
constexpr COREWEBVIEW2_NAVIGATION_KIND new_document = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
// A form posted: its request carries the body's type.
const std::vector<std::pair<std::wstring, std::wstring>> posted{
    {L"Content-Type", L"application/x-www-form-urlencoded"}};

class PageNavigationTest : public testing::FakeShellFixture {
  protected:
    // The shell as the start-up configures it: the main window held to the front end.
    shell::ShellParts parts() {
        shell::ShellParts p;
        p.process = platform::process_services(platform::os_platform());
        p.process.error_line = [this](std::string_view line) { error_lines_.emplace_back(line); };
        p.config.asset_scheme = "zaltor";
        p.config.external_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
        p.config.front_end_url = "http://localhost:8001/";
        p.config.application_id = "com.zaltor.test";
        p.config.main_window = hidden_window("main", "zaltor://localhost/index.html");
        return p;
    }

    FakeWebView* open_splash() {
        EXPECT_TRUE(shell_->create_window(hidden_window("splashscreen", "zaltor://localhost/")));
        FakeWebView* view = nullptr;
        pump_until(
            [&] { return !engine_.has_pending() && (view = view_of("splashscreen")) != nullptr; });
        return view;
    }

    std::vector<std::string> error_lines_;
};

struct NavigationCase {
    PageNavigation navigation;
    bool cancelled;
    bool opened;  // handed to the desktop's handler
};

void expect_navigations(FakeWebView& view, const FakeEngine& engine,
                        const std::vector<NavigationCase>& cases) {
    std::vector<std::wstring> opened;
    for (const NavigationCase& c : cases) {
        const std::size_t before = engine.opened_externally().size();
        EXPECT_EQ(view.start_navigation(c.navigation), c.cancelled) << c.navigation.uri;
        EXPECT_EQ(engine.opened_externally().size() - before, c.opened ? 1u : 0u)
            << c.navigation.uri;
        if (c.opened) opened.push_back(c.navigation.uri);
    }
    const auto& all = engine.opened_externally();
    EXPECT_EQ(std::vector<std::wstring>(all.end() - static_cast<std::ptrdiff_t>(opened.size()),
                                        all.end()),
              opened);
}

// A link is the user's gesture; a redirect is the server's answer, whoever started it.
TEST_F(PageNavigationTest, TheMainWindowStaysOnTheFrontEndAndAdmittedLinksGoToTheDesktopOnce) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    expect_navigations(
        *view, engine_,
        {
            // The front end and the shell's own pages, by any means.
            {{L"http://localhost:8001/", link}, false, false},
            {{L"http://localhost:8001/settings?tab=2", script}, false, false},
            {{L"http://LOCALHOST:8001/other", script}, false, false},
            {{L"http://localhost:8001/next", link, redirect}, false, false},
            {{L"http://localhost:8001/", script, false, back_or_forward}, false, false},
            {{L"http://localhost:8001/", script, false, reload}, false, false},
            {{L"http://localhost:8001/save", link, false, new_document, posted}, false, false},
            {{L"zaltor://localhost/index.html", script}, false, false},
            // Another port of localhost, the loopback by address: never in the window.
            {{L"http://localhost:9999/", script}, true, false},
            {{L"http://localhost:9999/", link}, true, true},
            {{L"http://127.0.0.1:8001/", script}, true, false},
            {{L"http://[::1]:8001/", script}, true, false},
            {{L"http://localhost/", script}, true, false},
            // The web: a link goes to the browser, a script's address nowhere.
            {{L"https://example.com/page", link}, true, true},
            {{L"https://example.com/page", script}, true, false},
            {{L"mailto:someone@example.com", script}, true, true},
            {{L"tel:0123456789", link}, true, true},
            // A dropped file, and what is neither the front end nor admitted.
            {{L"file:///C:/Users/me/notes.txt", link}, true, false},
            {{L"about:blank", script}, true, false},
            {{L"zaltor://example.com/index.html", link}, true, false},
            {{L"ftp://example.com/", link}, true, false},
            // A form posted elsewhere, even by the user, goes nowhere (its body with it).
            {{L"https://example.com/search", link, false, new_document, posted}, true, false},
            // A redirect of the front end elsewhere, or a history step out of it.
            {{L"http://localhost:9999/", link, redirect}, true, false},
            {{L"https://example.com/", script, redirect}, true, false},
            {{L"https://example.com/", link, false, back_or_forward}, true, false},
        });
}

// The shell's own opener, when the start-up gives one, takes the admitted addresses instead of
// the desktop's; what it cannot open is said.
TEST_F(PageNavigationTest, AnOpenerOfTheShellsOwnTakesTheAdmittedAddresses) {
    std::vector<std::string> handed;
    shell::ShellParts p = parts();
    p.outlets.open_externally = [&handed](const std::string& url) {
        handed.push_back(url);
        return url.starts_with("mailto:") ? Status::failure("no mail program") : Status::success();
    };
    FakeWebView* view = start(std::move(p));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->start_navigation({L"https://example.com/", link}));
    EXPECT_TRUE(view->ask_new_window(L"mailto:someone@example.com"));
    EXPECT_EQ(handed,
              (std::vector<std::string>{"https://example.com/", "mailto:someone@example.com"}));
    EXPECT_TRUE(engine_.opened_externally().empty());
    EXPECT_NE(
        std::find(error_lines_.begin(), error_lines_.end(),
                  "[App] mailto:someone@example.com n'a pas pu être ouvert : no mail program"),
        error_lines_.end());
}

// WebView2 sends a cancelled navigation's request all the same: the shell answers it itself.
TEST_F(PageNavigationTest, ARefusedNavigationsRequestNeverReachesTheNetwork) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->start_navigation({L"http://localhost:9999/", link, redirect}));
    EXPECT_TRUE(view->start_navigation({L"https://example.com/page", link}));  // to the browser

    struct RequestCase {
        const wchar_t* uri;
        bool answered_here;
    };
    const RequestCase cases[] = {
        {L"http://localhost:9999/", true},
        {L"https://example.com/page", true},
        // Once each: the same address asked again (a frame's, later) goes its way.
        {L"http://localhost:9999/", false},
        // A frame of another origin, and the front end's own documents.
        {L"https://example.com/frame", false},
        {L"http://localhost:8001/", false},
    };
    for (const RequestCase& c : cases) {
        const auto served = view->request(c.uri);
        EXPECT_EQ(served.answered, c.answered_here) << c.uri;
        if (c.answered_here) {
            EXPECT_EQ(served.status, 204) << c.uri;
            EXPECT_TRUE(served.body.empty()) << c.uri;
        }
    }
}

// The splash window keeps the engine's rules; new windows of any window follow the one rule.
TEST_F(PageNavigationTest, NewWindowsOfEveryWindowOpenNothingAndTheSplashNavigatesFreely) {
    FakeWebView* main = start(parts());
    ASSERT_NE(main, nullptr);
    FakeWebView* splash = open_splash();
    ASSERT_NE(splash, nullptr);

    expect_navigations(*splash, engine_,
                       {
                           {{L"http://localhost:9999/", link}, false, false},
                           {{L"https://example.com/", script, redirect}, false, false},
                           {{L"about:blank", script}, false, false},
                       });

    struct NewWindowCase {
        const wchar_t* uri;
        bool opened;
    };
    const NewWindowCase cases[] = {
        {L"https://example.com/page", true},
        {L"mailto:someone@example.com", true},
        {L"http://localhost:9999/", true},
        {L"file:///C:/Windows/notepad.exe", false},
        {L"zaltor://localhost/index.html", false},
        {L"javascript:alert(1)", false},
        {L"about:blank", false},
    };
    for (FakeWebView* view : {main, splash}) {
        std::vector<std::wstring> expected = engine_.opened_externally();
        for (const NewWindowCase& c : cases) {
            EXPECT_TRUE(view->ask_new_window(c.uri)) << c.uri;  // never a window
            if (c.opened) expected.emplace_back(c.uri);
        }
        EXPECT_EQ(engine_.opened_externally(), expected);
    }
}

struct ResponseCase {
    const wchar_t* uri;
    ResponseSeen response;
    bool stopped;
    bool saved;  // handed to the engine's download
};

TEST_F(PageNavigationTest, ADocumentTheWindowCannotShowIsStoppedAndSavedInstead) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    const std::wstring pdf = L"http://localhost:8001/report.pdf";
    const ResponseCase cases[] = {
        {L"http://localhost:8001/page",
         {L"http://localhost:8001/page", 200, {{L"Content-Type", L"text/html; charset=utf-8"}}},
         false,
         false},
        {pdf.c_str(), {pdf, 200, {{L"content-type", L"application/PDF"}}}, true, true},
        {L"http://localhost:8001/photo",
         {L"http://localhost:8001/photo", 200, {{L"Content-Type", L"image/png"}}},
         true,
         true},
        // An attachment never becomes a document: the engine saves it by itself.
        {L"http://localhost:8001/export",
         {L"http://localhost:8001/export",
          200,
          {{L"Content-Type", L"text/csv"},
           {L"Content-Disposition", L"Attachment; filename=\"data.csv\""}}},
         false,
         false},
        // An error is the load-failure page's; a redirect's answer is followed, not shown.
        {L"http://localhost:8001/broken",
         {L"http://localhost:8001/broken", 500, {{L"Content-Type", L"text/plain"}}},
         false,
         false},
        {L"http://localhost:8001/moved",
         {L"http://localhost:8001/moved", 302, {{L"Content-Type", L"text/plain"}}},
         false,
         false},
        // A type the engine sniffs is its own to decide.
        {L"http://localhost:8001/untyped",
         {L"http://localhost:8001/untyped", 200, {}},
         false,
         false},
        // The page's own requests while a document loads are no document.
        {L"http://localhost:8001/page2",
         {L"http://localhost:8001/api/data.json", 200, {{L"Content-Type", L"application/json"}}},
         false,
         false},
    };
    for (const ResponseCase& c : cases) {
        const int stops = view->stops;
        const std::size_t scripts = view->scripts.size();
        EXPECT_FALSE(view->start_navigation({c.uri, true}));
        view->receive_response(c.response);
        EXPECT_EQ(view->stops - stops, c.stopped ? 1 : 0) << c.uri;
        ASSERT_EQ(view->scripts.size() - scripts, c.saved ? 1u : 0u) << c.uri;
        if (c.saved) {
            const std::wstring& script = view->scripts.back();
            EXPECT_NE(script.find(L"a.href = \"" + std::wstring(c.uri) + L"\""), std::wstring::npos)
                << script;
            EXPECT_NE(script.find(L"a.download = ''"), std::wstring::npos) << script;
            // The download's own request goes on, and its answer is not decided again.
            EXPECT_FALSE(view->start_navigation({c.uri, true}));
            view->receive_response(c.response);
            EXPECT_EQ(view->stops - stops, 1) << c.uri;
        }
        view->content_loading();
    }

    // Once the document has committed, the same address fetched again is no document.
    EXPECT_FALSE(view->start_navigation({L"http://localhost:8001/", true}));
    view->content_loading();
    view->receive_response(
        {L"http://localhost:8001/", 200, {{L"Content-Type", L"application/octet-stream"}}});
    EXPECT_FALSE(view->start_navigation({pdf, true}));
    view->navigation_completed();
    view->receive_response({pdf, 200, {{L"Content-Type", L"application/pdf"}}});
    EXPECT_EQ(view->stops, 2);

    // The splash window shows what its engine shows.
    FakeWebView* splash = open_splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->start_navigation({pdf, true}));
    splash->receive_response({pdf, 200, {{L"Content-Type", L"application/pdf"}}});
    EXPECT_EQ(splash->stops, 0);
}

TEST_F(PageNavigationTest, TheContextMenuKeepsOnlyTheEditingItems) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    using Names = std::vector<std::wstring>;
    struct MenuCase {
        Names offered;
        std::optional<Names> shown;
    };
    const MenuCase cases[] = {
        // A text field: the editing items and their groups.
        {{L"undo", L"redo", L"separator", L"cut", L"copy", L"paste", L"pasteAndMatchStyle",
          L"separator", L"selectAll", L"separator", L"inspectElement"},
         Names{L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"separator", L"selectAll"}},
        // A misspelt word: its suggestions stay, the dictionary and the language do not.
        {{L"spellCheck", L"spellCheck", L"separator", L"addToDictionary", L"separator",
          L"writingDirection\u2026", L"separator", L"cut", L"copy", L"paste"},
         Names{L"spellCheck", L"spellCheck", L"separator", L"cut", L"copy", L"paste"}},
        // A link: copying its text is editing, nothing that opens, saves or copies its address.
        {{L"openLinkInNewWindow", L"saveLinkAs", L"copyLinkLocation", L"separator", L"copy",
          L"separator", L"share\u2026", L"inspectElement"},
         Names{L"copy"}},
        // The page's background and an image: no menu at all.
        {{L"back", L"forward", L"reload", L"separator", L"saveAs", L"print", L"separator",
          L"inspectElement"},
         std::nullopt},
        {{L"saveImageAs", L"copyImage", L"copyImageLocation", L"openImageInNewWindow"},
         std::nullopt},
        // Separators only between two kept groups, never first, last or twice.
        {{L"separator", L"copy", L"separator", L"separator", L"emoji", L"separator", L"paste",
          L"separator"},
         Names{L"copy", L"separator", L"paste"}},
        {{}, std::nullopt},
    };
    for (const MenuCase& c : cases) {
        const std::optional<Names> shown = view->open_context_menu(c.offered);
        EXPECT_EQ(shown, c.shown) << (c.offered.empty() ? L"(empty)" : c.offered.front());
    }
}

// A runtime without ContextMenuRequested cannot cut the menu down: it shows none, and says so.
TEST_F(PageNavigationTest, ARuntimeThatCannotCutTheMenuDownShowsNone) {
    engine_.set_newest_interfaces(false);
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->open_context_menu({L"copy", L"paste"}), std::nullopt);
    EXPECT_EQ(view->settings().values["AreDefaultContextMenusEnabled"], false);
    EXPECT_NE(std::find(error_lines_.begin(), error_lines_.end(),
                        "[App] Fenêtre main : ContextMenuRequested absent de ce runtime WebView2, "
                        "menu contextuel retiré"),
              error_lines_.end());
    // Navigations are held on any runtime.
    EXPECT_TRUE(view->start_navigation({L"https://example.com/", true}));
    EXPECT_EQ(engine_.opened_externally(), std::vector<std::wstring>{L"https://example.com/"});
}

}  // namespace
}  // namespace zaltor
