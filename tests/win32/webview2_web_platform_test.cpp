// What the WebView2 shell gives a front end beyond the bridge, against the fake engine under
// Wine: permissions for the front end only, script dialogs in the application's name, the zoom
// keys and the zoom kept with the place, the shell's page for a front end that does not load,
// and the window's accessible name.
#include <oleacc.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialog_reader.h"
#include "fake_shell_fixture.h"
#include "fake_webview2/fake_engine.h"
#include "platform/platform.h"
#include "platform/webview2/load_failure.h"
#include "platform/webview2/script_dialogs.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/webview2/zoom.h"
#include "platform/win32/wide.h"

namespace zaltor {
namespace {

using platform::webview2::BrowserShell;
using platform::webview2::MenuKey;
using testing::fake_webview2::FakeEngine;
using testing::fake_webview2::FakeWebView;

constexpr const char* display_name = "Zaltor Essential";
constexpr const wchar_t* front_end = L"http://localhost:8001/";
constexpr const wchar_t* failure_page = L"zaltor://localhost/load-failure.html";

std::string narrow(const std::wstring& text) {
    return platform::win32::narrow(text).value_or("");
}

class WebPlatformTest : public testing::FakeShellFixture {
  protected:
    shell::ShellParts parts() {
        shell::ShellParts p;
        p.process = platform::process_services(platform::os_platform());
        p.config.asset_scheme = "zaltor";
        p.config.assets = [this](const std::string& path) {
            asset_paths_.push_back(path);
            return shell::AssetResponse{404, "text/plain", "not found", {}};
        };
        p.config.application_id = "com.zaltor.test";
        p.config.command_window_label = "main";
        p.config.main_window = hidden_window("main", "http://localhost:8001/");
        p.config.web.display_name = display_name;
        p.config.web.ok_label = "OK";
        p.config.web.cancel_label = "Annuler";
        p.config.web.leave_message = "Quitter cette page ?";
        p.config.web.front_end_origin = "http://localhost:8001";
        p.config.web.load_failure_page = [](const shell::LoadFailure& f) {
            return "failed " + f.url + " " + std::to_string(f.status) + " " + f.reason;
        };
        return p;
    }

    // The splash window's view, the window made and its view created.
    FakeWebView* open_splash(const std::string& url) {
        EXPECT_TRUE(shell_->create_window(hidden_window("splashscreen", url)));
        pump_until([&] { return view_of("splashscreen") != nullptr; });
        return view_of("splashscreen");
    }

    std::vector<std::string> asset_paths_;
};

// Notifications and clipboard reading for the front end's top-level document in the main
// window; everything else, and anything of any other document or window, refused.
TEST_F(WebPlatformTest, OnlyTheFrontEndInTheMainWindowGetsNotificationsAndTheClipboard) {
    struct Case {
        const char* window;
        const wchar_t* document;
        const wchar_t* requester;
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    constexpr auto notifications = COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS;
    constexpr auto clipboard = COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
    constexpr auto allow = COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    constexpr auto deny = COREWEBVIEW2_PERMISSION_STATE_DENY;
    const Case cases[] = {
        {"main", front_end, L"http://localhost:8001/", notifications, allow},
        {"main", L"http://LOCALHOST:8001/app?x=1", L"http://localhost:8001/", clipboard, allow},
        {"main", front_end, L"http://localhost:8001/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, deny},
        {"main", front_end, L"http://localhost:8001/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,
         deny},
        {"main", front_end, L"http://localhost:8001/",
         COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, deny},
        // A frame of another origin inside the front end.
        {"main", front_end, L"https://example.com/", notifications, deny},
        // The front end's origin framed by a shell page.
        {"main", L"zaltor://localhost/index.html", L"http://localhost:8001/", clipboard, deny},
        {"main", L"http://127.0.0.1:8001/", L"http://127.0.0.1:8001/", notifications, deny},
        {"main", L"http://localhost:8002/", L"http://localhost:8002/", clipboard, deny},
        {"main", L"http://localhost:8001@example.com/", L"http://example.com/", notifications,
         deny},
        {"splashscreen", front_end, L"http://localhost:8001/", notifications, deny},
        {"splashscreen", front_end, L"http://localhost:8001/", clipboard, deny},
    };
    ASSERT_NE(start(parts()), nullptr);
    ASSERT_NE(open_splash("zaltor://localhost/splash.html"), nullptr);
    for (const Case& c : cases) {
        FakeWebView* view = view_of(c.window);
        view->source = c.document;
        EXPECT_EQ(view->request_permission(c.kind, c.requester), c.state)
            << c.window << " " << narrow(c.document) << " " << narrow(c.requester) << " kind "
            << c.kind;
    }
}

// Notification.permission is "granted" for the front end from the start, as for an installed
// web application: set in the main window's profile for the front end's origin only. The
// answers to requests are never kept there, so each one reaches the rule. A runtime without
// the profile's permissions still answers each request.
TEST_F(WebPlatformTest, TheFrontEndMayShowNotificationsFromTheStart) {
    using testing::fake_webview2::ProfilePermission;
    for (const bool newest : {true, false}) {
        SCOPED_TRACE(newest ? "newest runtime" : "older runtime");
        engine_.set_newest_interfaces(newest);
        FakeWebView* view = start(parts());
        ASSERT_NE(view, nullptr);
        FakeWebView* splash = open_splash("zaltor://localhost/splash.html");
        ASSERT_NE(splash, nullptr);
        std::vector<ProfilePermission> granted;
        if (newest) {
            granted.push_back({COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"http://localhost:8001",
                               COREWEBVIEW2_PERMISSION_STATE_ALLOW});
        }
        EXPECT_EQ(view->web.profile_permissions, granted);
        EXPECT_TRUE(splash->web.profile_permissions.empty());

        view->source = front_end;
        EXPECT_EQ(view->request_permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, front_end),
                  COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        EXPECT_EQ(view->web.saved_in_profile, !newest);
        stop();
    }
}

enum class User { ok, cancel, close_box };

// What the user saw in a script dialog, and answered.
struct DialogSeen {
    bool found = false;
    HWND owner = nullptr;
    std::vector<std::string> buttons;
    std::vector<std::string> statics;
    std::string field;  // the prompt's text field, before the user typed
    bool has_field = false;
};

// The user, on a thread of their own (the dialog's modal loop holds the UI thread): reads the
// dialog, types `typed` in a prompt, and answers.
DialogSeen answer_dialog(User user, const std::wstring& typed) {
    DialogSeen seen;
    HWND dialog =
        testing::wait_for_dialog(::GetCurrentProcessId(), display_name, std::chrono::seconds(10));
    if (dialog == nullptr) return seen;
    seen.found = true;
    seen.owner = ::GetWindow(dialog, GW_OWNER);
    seen.buttons = testing::texts(testing::dialog_controls(dialog, L"Button"));
    seen.statics = testing::texts(testing::dialog_controls(dialog, L"Static"));
    if (HWND field = ::GetDlgItem(dialog, platform::webview2::script_dialog_text_id)) {
        seen.has_field = true;
        wchar_t text[256] = {};
        ::GetWindowTextW(field, text, 256);
        seen.field = narrow(text);
        ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    }
    switch (user) {
        case User::ok:
            testing::press_button(dialog, "OK");
            break;
        case User::cancel:
            testing::press_button(dialog, "Annuler");
            break;
        case User::close_box:
            ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            break;
    }
    return seen;
}

// alert, confirm, prompt and the leave-page question: a dialog owned by the window, titled
// with the display name, with the configured labels; the page waits on the deferral until the
// user answers, and only OK accepts (a prompt's text, leaving the page).
TEST_F(WebPlatformTest, ScriptDialogsAreTheShellsOwnInTheApplicationsName) {
    struct Case {
        const char* name;
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
        const wchar_t* message;
        User user;
        std::vector<std::string> buttons;
        const char* shown;  // the message the dialog shows
        bool accepted;
        const wchar_t* result;  // a prompt's text given to the page; nullptr: none
    };
    const Case cases[] = {
        {"alert",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT,
         L"Enregistré & envoyé",
         User::ok,
         {"OK"},
         "Enregistré & envoyé",
         true,
         nullptr},
        {"confirm accepted",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM,
         L"Supprimer ?",
         User::ok,
         {"OK", "Annuler"},
         "Supprimer ?",
         true,
         nullptr},
        {"confirm refused",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM,
         L"Supprimer ?",
         User::cancel,
         {"OK", "Annuler"},
         "Supprimer ?",
         false,
         nullptr},
        {"confirm closed",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM,
         L"Supprimer ?",
         User::close_box,
         {"OK", "Annuler"},
         "Supprimer ?",
         false,
         nullptr},
        {"prompt answered",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT,
         L"Votre nom ?",
         User::ok,
         {"OK", "Annuler"},
         "Votre nom ?",
         true,
         L"Hélène"},
        {"prompt refused",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT,
         L"Votre nom ?",
         User::cancel,
         {"OK", "Annuler"},
         "Votre nom ?",
         false,
         nullptr},
        {"leave, the page let go",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD,
         L"",
         User::ok,
         {"OK", "Annuler"},
         "Quitter cette page ?",
         true,
         nullptr},
        {"leave, the page kept",
         COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD,
         L"",
         User::cancel,
         {"OK", "Annuler"},
         "Quitter cette page ?",
         false,
         nullptr},
    };
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->settings().values.at("AreDefaultScriptDialogsEnabled"), false);
    HWND main = shell_->browser_window("main")->hwnd();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool prompt = c.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
        DialogSeen seen;
        std::thread user([&] { seen = answer_dialog(c.user, L"Hélène"); });
        auto dialog = view->open_script_dialog(c.kind, c.message, prompt ? L"Anonyme" : L"");
        // The event returns at once; the dialog comes from a task of its own.
        EXPECT_TRUE(dialog->deferred);
        EXPECT_FALSE(dialog->completed);
        EXPECT_TRUE(pump_until([&] { return dialog->completed; }));
        user.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.owner, main);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.statics, std::vector<std::string>{c.shown});
        EXPECT_EQ(seen.has_field, prompt);
        if (prompt) {
            EXPECT_EQ(seen.field, "Anonyme");
        }
        EXPECT_EQ(dialog->accepted, c.accepted);
        EXPECT_EQ(dialog->result_text_set, c.result != nullptr);
        if (c.result) {
            EXPECT_EQ(dialog->result_text, c.result);
        }
    }
}

// A window closed before its page's dialog came up shows none: the page is answered as
// refused and goes on.
TEST_F(WebPlatformTest, AScriptDialogOfAWindowClosedMeanwhileIsRefusedUnseen) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    auto dialog = view->open_script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Supprimer ?");
    ASSERT_TRUE(dialog->deferred);
    ::DestroyWindow(shell_->browser_window("main")->hwnd());
    EXPECT_TRUE(pump_until([&] { return dialog->completed; }));
    EXPECT_FALSE(dialog->accepted);
    EXPECT_EQ(testing::wait_for_dialog(::GetCurrentProcessId(), display_name,
                                       std::chrono::milliseconds(300)),
              nullptr);
}

TEST(ZoomKeyTest, CtrlWithPlusMinusOrZeroStepsTheZoomAndNothingElseDoes) {
    using shell::ZoomStep;
    struct Case {
        const char* name;
        COREWEBVIEW2_KEY_EVENT_KIND kind;
        UINT key;
        wchar_t character;  // what the key types unshifted on the layout
        bool ctrl;
        bool alt;
        bool shift;
        std::optional<ZoomStep> step;
    };
    constexpr auto down = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    const Case cases[] = {
        {"Ctrl+= (US)", down, VK_OEM_PLUS, L'=', true, false, false, ZoomStep::in},
        {"Ctrl+Shift+= (+, US)", down, VK_OEM_PLUS, L'=', true, false, true, ZoomStep::in},
        {"Ctrl++ (German)", down, VK_OEM_PLUS, L'+', true, false, false, ZoomStep::in},
        {"Ctrl+keypad +", down, VK_ADD, L'+', true, false, false, ZoomStep::in},
        {"Ctrl+- (US)", down, VK_OEM_MINUS, L'-', true, false, false, ZoomStep::out},
        {"Ctrl+- (French, the 6 key)", down, '6', L'-', true, false, false, ZoomStep::out},
        {"Ctrl+keypad -", down, VK_SUBTRACT, L'-', true, false, false, ZoomStep::out},
        {"Ctrl+0", down, '0', L'0', true, false, false, ZoomStep::reset},
        {"Ctrl+0 (French, the à key)", down, '0', L'\u00e0', true, false, false, ZoomStep::reset},
        {"Ctrl+keypad 0", down, VK_NUMPAD0, 0, true, false, false, ZoomStep::reset},
        {"+ alone", down, VK_OEM_PLUS, L'=', false, false, false, std::nullopt},
        {"AltGr (Ctrl+Alt)+=", down, VK_OEM_PLUS, L'=', true, true, false, std::nullopt},
        {"Ctrl+= released", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, VK_OEM_PLUS, L'=', true, false,
         false, std::nullopt},
        {"Alt+- (a system key)", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_OEM_MINUS, L'-',
         false, true, false, std::nullopt},
        {"Ctrl+6 (US)", down, '6', L'6', true, false, false, std::nullopt},
        {"Ctrl+1", down, '1', L'1', true, false, false, std::nullopt},
        {"Ctrl+Z", down, 'Z', L'z', true, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        MenuKey key;
        key.kind = c.kind;
        key.virtual_key = c.key;
        key.character = c.character;
        key.ctrl = c.ctrl;
        key.alt = c.alt;
        key.shift = c.shift;
        EXPECT_EQ(platform::webview2::zoom_key(key), c.step) << c.name;
    }
}

// Holds Ctrl down in this thread's keyboard state (what the window reads with GetKeyState)
// while it lives.
class CtrlHeld {
  public:
    CtrlHeld() { set(true); }
    ~CtrlHeld() { set(false); }
    CtrlHeld(const CtrlHeld&) = delete;
    CtrlHeld& operator=(const CtrlHeld&) = delete;

  private:
    static void set(bool down) {
        BYTE state[256] = {};
        ::GetKeyboardState(state);
        state[VK_CONTROL] = down ? 0x80 : 0;
        state[VK_LCONTROL] = down ? 0x80 : 0;
        ::SetKeyboardState(state);
    }
};

// The main window opens at its remembered zoom; the keys step it on the shell's levels (the
// page never sees them), the wheel's zoom is made the view's own, and the place carries the
// level. Another window opens at 100 %.
TEST_F(WebPlatformTest, TheZoomKeysStepTheZoomAndThePlaceKeepsIt) {
    shell::ShellParts p = parts();
    p.config.web.main_window_zoom = 1.25;
    FakeWebView* view = start(std::move(p));
    ASSERT_NE(view, nullptr);
    auto main = shell_->browser_window("main");
    EXPECT_EQ(view->web.zooms_put, std::vector<double>{1.25});
    EXPECT_EQ(view->settings().values.at("IsZoomControlEnabled"), true);
    auto zoom = [&] { return main->place().value_or(shell::WindowPlace{}).zoom; };
    EXPECT_DOUBLE_EQ(zoom(), 1.25);

    struct Step {
        UINT key;
        double level;
    };
    const Step steps[] = {
        {VK_OEM_PLUS, 1.5},  {VK_ADD, 1.75}, {VK_OEM_MINUS, 1.5},
        {VK_SUBTRACT, 1.25}, {'0', 1.0},     {VK_SUBTRACT, 0.9},
    };
    {
        CtrlHeld ctrl;
        for (const Step& s : steps) {
            EXPECT_TRUE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, s.key, false))
                << s.key;
            EXPECT_DOUBLE_EQ(view->web.zoom_factor, s.level) << s.key;
            EXPECT_DOUBLE_EQ(zoom(), s.level) << s.key;
        }
    }
    // Without Ctrl the key is the page's.
    EXPECT_FALSE(view->press_key(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_OEM_PLUS, false));
    EXPECT_DOUBLE_EQ(zoom(), 0.9);

    // The Ctrl+wheel: the engine's level, made the host's so that it lasts across navigations.
    view->web.zooms_put.clear();
    view->zoom_by_user(2.0);
    EXPECT_DOUBLE_EQ(zoom(), 2.0);
    EXPECT_EQ(view->web.zooms_put, std::vector<double>{2.0});
    // The engine telling the level the host gave changes nothing.
    view->zoom_by_user(2.0);
    EXPECT_EQ(view->web.zooms_put, std::vector<double>{2.0});

    FakeWebView* splash = open_splash("zaltor://localhost/splash.html");
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->web.zooms_put.empty());
    EXPECT_DOUBLE_EQ(splash->web.zoom_factor, 1.0);
}

// A main window closed before its view exists keeps its remembered zoom in the place it
// stores, and its view then opens at that zoom.
TEST_F(WebPlatformTest, TheRememberedZoomIsThePlacesUntilTheViewExists) {
    shell::ShellParts p = parts();
    p.config.web.main_window_zoom = 1.5;
    shell_ = std::make_unique<BrowserShell>(std::move(p), engine_.engine());
    ASSERT_TRUE(shell_->start());
    auto main = shell_->browser_window("main");
    ASSERT_EQ(engine_.view_for(main->hwnd()), nullptr);
    EXPECT_DOUBLE_EQ(main->place().value_or(shell::WindowPlace{}).zoom, 1.5);
    ASSERT_TRUE(pump_until([&] { return view_of("main") != nullptr; }));
    EXPECT_EQ(view_of("main")->web.zooms_put, std::vector<double>{1.5});
}

// Nothing is put for a main window at 100 %, nor for a stored level that is not usable.
TEST_F(WebPlatformTest, AMainWindowAtOneHundredPercentIsLeftAtTheEnginesZoom) {
    for (double stored : {1.0, 0.0, 40.0}) {
        shell::ShellParts p = parts();
        p.config.web.main_window_zoom = stored;
        FakeWebView* view = start(std::move(p));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->web.zooms_put.empty()) << stored;
        EXPECT_DOUBLE_EQ(
            shell_->browser_window("main")->place().value_or(shell::WindowPlace{}).zoom, 1.0)
            << stored;
        stop();
    }
}

// The front end's top-level document answered with an error status, or whose load failed,
// is replaced by the shell's page, served from the asset origin; other ends, other documents
// and other windows keep what they show.
TEST_F(WebPlatformTest, AFrontEndThatDoesNotLoadShowsTheShellsPage) {
    struct Case {
        const char* name;
        const char* window;
        const wchar_t* url;
        bool success;
        COREWEBVIEW2_WEB_ERROR_STATUS error;
        int status;
        bool with_status;
        const char* page;  // the page's text; nullptr: none shown
    };
    constexpr auto none = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    const Case cases[] = {
        {"a 500", "main", front_end, true, none, 500, true, "failed http://localhost:8001/ 500 "},
        {"a 404 of another path", "main", L"http://localhost:8001/app/", false, none, 404, true,
         "failed http://localhost:8001/app/ 404 "},
        {"no backend", "main", front_end, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0,
         true, "failed http://localhost:8001/ 0 Could not connect to the server"},
        {"a reset connection", "main", front_end, false,
         COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, 0, true,
         "failed http://localhost:8001/ 0 The connection was reset"},
        {"a runtime that tells no status", "main", front_end, false, none, 0, false,
         "failed http://localhost:8001/ 0 The load did not complete (WebView2 error 0)"},
        {"loaded", "main", front_end, true, none, 200, true, nullptr},
        {"a redirect's end", "main", front_end, true, none, 302, true, nullptr},
        {"stopped or replaced", "main", front_end, false,
         COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, true, nullptr},
        {"a shell page", "main", L"zaltor://localhost/index.html", false,
         COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, true, nullptr},
        {"another origin", "main", L"http://127.0.0.1:8001/", true, none, 500, true, nullptr},
        {"another window", "splashscreen", front_end, true, none, 500, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(parts()), nullptr);
        ASSERT_NE(open_splash("zaltor://localhost/splash.html"), nullptr);
        FakeWebView* view = view_of(c.window);
        // The engine's own error page is off where the shell's is shown.
        EXPECT_EQ(view->settings().values.count("IsBuiltInErrorPageEnabled"),
                  std::string(c.window) == "main" ? 1u : 0u);
        EXPECT_FALSE(view->settings().values["IsBuiltInErrorPageEnabled"]);
        // Before any failure the path is the asset provider's.
        EXPECT_EQ(view->request(failure_page).status, 404);
        const std::size_t navigations = view->navigations.size();
        view->finish_navigation(c.url, c.success, c.error, c.status, c.with_status);
        if (c.page == nullptr) {
            EXPECT_EQ(view->navigations.size(), navigations);
            EXPECT_EQ(view->request(failure_page).status, 404);
        } else {
            ASSERT_EQ(view->navigations.size(), navigations + 1);
            EXPECT_EQ(view->navigations.back(), failure_page);
            const auto served = view->request(failure_page);
            EXPECT_EQ(served.status, 200);
            EXPECT_EQ(served.body, c.page);
            EXPECT_NE(served.headers.find(L"Content-Security-Policy: default-src 'none'"),
                      std::wstring::npos)
                << narrow(served.headers);
            // The page's own end is no failure of the front end.
            view->finish_navigation(failure_page, true, none, 200);
            EXPECT_EQ(view->navigations.size(), navigations + 1);
        }
        stop();
    }
}

// Réessayer loads the front end's address from the page: a front end that answers stays, one
// that fails again shows the page again with what failed this time.
TEST_F(WebPlatformTest, RetryingShowsTheFrontEndOnceTheBackendAnswers) {
    FakeWebView* view = start(parts());
    ASSERT_NE(view, nullptr);
    view->finish_navigation(front_end, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0);
    view->finish_navigation(failure_page, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    ASSERT_EQ(view->navigations.back(), failure_page);
    const std::size_t shown = view->navigations.size();

    // The page navigates itself (its button's location.replace); the backend answers 503.
    view->finish_navigation(front_end, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 503);
    ASSERT_EQ(view->navigations.size(), shown + 1);
    EXPECT_EQ(view->request(failure_page).body, "failed http://localhost:8001/ 503 ");

    view->finish_navigation(failure_page, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    view->finish_navigation(front_end, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    EXPECT_EQ(view->navigations.size(), shown + 1);
}

// What a screen reader names the window (the accessible name of its client area): the title the
// start-up gives, the edition's display name.
TEST_F(WebPlatformTest, TheWindowsAccessibleNameIsTheDisplayName) {
    start(parts());
    auto main = shell_->browser_window("main");
    ASSERT_TRUE(main->set_title("Zaltor Éducation"));
    // IID_IAccessible, which both the import library and libuuid define.
    constexpr IID accessible_iid{
        0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    IAccessible* accessible = nullptr;
    ASSERT_EQ(::AccessibleObjectFromWindow(main->hwnd(), static_cast<DWORD>(OBJID_CLIENT),
                                           accessible_iid, reinterpret_cast<void**>(&accessible)),
              S_OK);
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
    EXPECT_EQ(name ? narrow(name) : std::string(), "Zaltor Éducation");
    ::SysFreeString(name);
    accessible->Release();
}

}  // namespace
}  // namespace zaltor
