// Windows of the real shell: their options, operations from another thread, and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "config/window_place.h"
#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

// Every path gets a page that prints the path itself, so a test can tell from the element's text
// which address the window really loaded.
shell::AssetResponse page(const std::string& path) {
    shell::AssetResponse r;
    r.body = "<!DOCTYPE html><html><body><p id=path>" + path + "</p></body></html>";
    return r;
}

// The base set-up for most tests here: a large main window with a menu bar that starts hidden.
// Tests that need it on screen set visible to true on the returned parts.
shell::ShellParts hidden_main_parts() {
    auto parts = test_parts("zaltor://localhost/index.html");
    parts.config.assets = page;
    parts.config.main_window.visible = false;
    parts.config.main_window.width = 1400;
    parts.config.main_window.height = 900;
    parts.config.main_window.application_menu = true;
    return parts;
}

// Title and label are the same word because the tests look the window up both ways, by label
// through the app and by title among the GTK windows. Size, decoration and menu bar all differ
// from the main window's, so options applied to the wrong window would show.
const shell::WindowOptions splash_options{
    .label = "splashscreen",
    .url = "zaltor://localhost/splash_x.html",
    .title = "splashscreen",
    .width = 500,
    .height = 400,
    .centered = true,
    .visible = true,
    .resizable = false,
    .decorations = false,
    .focus = true,
    .application_menu = false,
    .gpu_compositing = false,
};

// Reads the policy from the settings of the web view inside the window. It touches GTK objects
// directly, so callers run it inside platform::gtk::invoke.
WebKitHardwareAccelerationPolicy acceleration_of(GtkWindow* window) {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(find_view(window)));
}

// Searches the widget tree depth first: a menu bar ends the search with true, a widget that holds
// no others ends its branch with false.
bool has_menu_bar(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return true;
    if (!GTK_IS_CONTAINER(widget)) return false;
    // The returned list belongs to the caller but the widgets in it do not, so only the list is
    // freed. The loop ends through its condition instead of a return, so the free is reached on a
    // hit as well.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool found = false;
    for (GList* it = children; it && !found; it = it->next)
        found = has_menu_bar(GTK_WIDGET(it->data));
    g_list_free(children);
    return found;
}

// The engine's own compositing choice, which the other tests turn off for the virtual display:
// the splash's must differ from it.
shell::ShellParts hidden_main_parts_with_the_engine_default() {
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    return hidden_main_parts();
}

TEST(ShellWindows, SplashIsAnUndecoratedFixed500By400WindowWhileMainStaysHidden) {
    // The function is passed uncalled, so the parts are built by run_in_shell and not here.
    int status = run_in_shell(hidden_main_parts_with_the_engine_default, [](shell::App& app) {
        auto splash = app.create_window(splash_options);
        ASSERT_TRUE(splash) << splash.error();
        EXPECT_EQ(app.get_window("splashscreen"), splash.value());
        // The page must be there before the window is measured, and its text proves that the
        // splash loaded its own address.
        ASSERT_TRUE(wait_for_page("splashscreen", "document.getElementById('path')"));
        EXPECT_EQ(page_json("splashscreen", "document.getElementById('path').textContent").value(),
                  "\"/splash_x.html\"");
        // The ASSERT macros return without a value and cannot be used in a lambda that returns
        // Status, so the checks inside are EXPECTs and a missing window leaves early by hand.
        EXPECT_TRUE(platform::gtk::invoke([]() -> Status {
            GtkWindow* main = find_toplevel("main");
            GtkWindow* splash = find_toplevel("splashscreen");
            EXPECT_TRUE(main && splash);
            if (!main || !splash) return Status::success();
            // Visible is the widget's own flag and mapped means it is on the screen; a hidden
            // window must have neither, even for a moment after the splash appears.
            EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main)));
            EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(main)));
            EXPECT_TRUE(gtk_window_get_resizable(main));
            EXPECT_TRUE(gtk_window_get_decorated(main));
            EXPECT_TRUE(has_menu_bar(GTK_WIDGET(main)));

            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(splash)));
            EXPECT_FALSE(gtk_window_get_decorated(splash));
            EXPECT_FALSE(gtk_window_get_resizable(splash));
            EXPECT_FALSE(has_menu_bar(GTK_WIDGET(splash)));
            int width = 0, height = 0;
            gtk_window_get_size(splash, &width, &height);
            EXPECT_EQ(width, 500);
            EXPECT_EQ(height, 400);
            // The view must fill the whole 500 by 400 window; a menu bar or any other widget
            // beside it would take some of that height or width.
            GtkAllocation view{};
            gtk_widget_get_allocation(GTK_WIDGET(find_view(splash)), &view);
            EXPECT_EQ(view.width, 500);
            EXPECT_EQ(view.height, 400);
            // The splash paints in software, and so does the hidden main window's placeholder.
            EXPECT_EQ(acceleration_of(splash), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            EXPECT_EQ(acceleration_of(main), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            return Status::success();
        }));

        // The label is still in use by the open splash, so a second window under it must be
        // refused.
        auto duplicate = app.create_window(splash_options);
        EXPECT_FALSE(duplicate);

        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->set_title("Zaltor Cavrel"));
        EXPECT_TRUE(main->show());
        EXPECT_TRUE(platform::gtk::invoke([]() -> Status {
            // The window is looked up by its new title, so finding it also proves that set_title
            // reached GTK.
            GtkWindow* main = find_toplevel("Zaltor Cavrel");
            EXPECT_TRUE(main && gtk_widget_get_visible(GTK_WIDGET(main)));
            return Status::success();
        }));
    });
    EXPECT_EQ(status, 0);
}

// Reads the policy of newly made settings that no window uses, which gives the tests a value to
// compare with instead of a fixed constant. The new object belongs to this function and is
// released before it returns.
WebKitHardwareAccelerationPolicy engine_default_acceleration() {
    WebKitSettings* fresh = webkit_settings_new();
    const WebKitHardwareAccelerationPolicy policy =
        webkit_settings_get_hardware_acceleration_policy(fresh);
    g_object_unref(fresh);
    return policy;
}

// The hidden main window keeps the engine's own compositing choice, but takes it only once it
// leaves its placeholder page or is shown, whichever comes first; the splash never takes it.
TEST(ShellWindows, HiddenMainWindowTakesTheCompositorForItsNextPageOrWhenShown) {
    // One way for the main window to leave its hidden placeholder state; the name appears in
    // failure messages through SCOPED_TRACE.
    struct Case {
        const char* name;
        std::function<void(shell::Window& main)> leave_placeholder;
    };
    const Case cases[] = {
        {"next page",
         [](shell::Window& main) {
             // The script navigates away from the page it runs in, so its result is not asked for;
             // the wait that follows checks that the new page arrived.
             main.eval_detached("window.location.replace('zaltor://localhost/front.html')");
             EXPECT_TRUE(wait_for_page("main", "location.pathname === '/front.html'"));
         }},
        {"shown", [](shell::Window& main) { EXPECT_TRUE(main.show()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a shell of its own, because the switch made in the first would otherwise
        // already be in place for the second.
        int status = run_in_shell(hidden_main_parts_with_the_engine_default, [&](shell::App& app) {
            auto splash = app.create_window(splash_options);
            ASSERT_TRUE(splash) << splash.error();
            auto main = app.get_window("main");
            ASSERT_TRUE(main);
            // Both first pages must have finished loading, so that a later change of policy can
            // only come from leave_placeholder.
            ASSERT_TRUE(wait_for_page("main", "document.readyState === 'complete'"));
            ASSERT_TRUE(wait_for_page("splashscreen", "document.readyState === 'complete'"));
            // main, splashscreen, and what a fresh view gets.
            auto policies = [] {
                // The array is filled on the UI thread through a reference and read here once
                // invoke has returned, so all three values come from the same moment.
                std::array<WebKitHardwareAccelerationPolicy, 3> p{};
                EXPECT_TRUE(platform::gtk::invoke([&p]() -> Status {
                    p = {acceleration_of(find_toplevel("main")),
                         acceleration_of(find_toplevel("splashscreen")),
                         engine_default_acceleration()};
                    return Status::success();
                }));
                return p;
            };
            EXPECT_EQ(policies()[0], WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            c.leave_placeholder(*main);
            const auto after = policies();
            // If the engine's default were also NEVER, the comparison below would hold without any
            // switch, so this has to be ruled out first.
            EXPECT_NE(after[2], WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            EXPECT_EQ(after[0], after[2]);
            EXPECT_EQ(after[1], WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        });
        EXPECT_EQ(status, 0);
    }
}

TEST(ShellWindows, EvalReportsWhetherThePageAcceptedTheScriptFromAnyThread) {
    int status = run_in_shell(hidden_main_parts, [](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page("main", "document.getElementById('path')"));
        // The script's last value is a DOM node, which has no useful JSON form; eval must still
        // succeed, since it reports whether the script ran and not what it gave.
        EXPECT_TRUE(main->eval("window.mark = 'set by eval'; document.body"));
        EXPECT_EQ(page_json("main", "window.mark").value(), "\"set by eval\"");
        // The two failures differ: this script parses and then throws, while the next one does not
        // parse at all.
        EXPECT_FALSE(main->eval("throw new Error('refused')"));
        EXPECT_FALSE(main->eval("this is not a script ("));
        // A comment with no line break after it would swallow whatever is appended on the same
        // line, so a script wrapped in other code must still work when it ends this way.
        EXPECT_TRUE(main->eval("window.count = 1 // a trailing comment"));

        // The same from the event-loop thread: the loop keeps running while it waits.
        Status on_loop = platform::gtk::invoke([&] { return main->eval("window.count += 1"); });
        EXPECT_TRUE(on_loop) << on_loop.error();
        main->eval_detached("window.count += 10");
        // The count was set to 1, raised by 1 on the loop's thread and by 10 here, so 12 shows
        // that each script ran exactly once.
        EXPECT_TRUE(wait_for_page("main", "window.count === 12"));
    });
    EXPECT_EQ(status, 0);
}

TEST(ShellWindows, AUserCloseRaisesCloseRequestedThenDestroyedAndLeavesADeadHandle) {
    // The recorder is shared by the event handler and the test body, which run on different
    // threads, and the shared pointer keeps it alive for both.
    auto events = std::make_shared<Recorder>();
    auto parts = [events] {
        auto parts = hidden_main_parts();
        parts.window_events = [events](shell::App&, shell::Window& window,
                                       const shell::WindowEvent& e) {
            // The array is indexed by the event kind's numeric value, so its order has to follow
            // the enum's.
            static const char* names[] = {"close_requested", "destroyed", "focus_changed"};
            if (e.kind == shell::WindowEventKind::focus_changed) return;  // depends on the display
            events->add(window.label() + ":" + names[static_cast<int>(e.kind)]);
            // Closing from the close-request handler neither recurses nor closes twice.
            if (e.kind == shell::WindowEventKind::close_requested) {
                EXPECT_TRUE(window.close());
            }
        };
        return parts;
    };
    int status = run_in_shell(parts, [events](shell::App& app) {
        auto splash = app.create_window(splash_options);
        ASSERT_TRUE(splash);
        // This handle is kept past the window's end on purpose, to check below what its methods do
        // once the window is gone.
        shell::WindowHandle handle = splash.value();
        ASSERT_TRUE(wait_for_page("splashscreen", "document.getElementById('path')"));
        // What the window manager's close button or Alt+F4 sends, for a window that is not
        // the main one: the handler is asked, then the window closes.
        ASSERT_TRUE(platform::gtk::invoke([] {
            // GTK only queues this close, so the events come after invoke has returned and have to
            // be waited for.
            gtk_window_close(find_toplevel("splashscreen"));
            return Status::success();
        }));
        wait_for_lines(*events, 2);
        EXPECT_EQ(events->lines(), (std::vector<std::string>{"splashscreen:close_requested",
                                                             "splashscreen:destroyed"}));
        EXPECT_EQ(app.get_window("splashscreen"), nullptr);
        // Each operation on the closed window must report failure instead of reaching for the
        // destroyed widget. eval_detached has no result to check, so it only has to return.
        EXPECT_FALSE(handle->show());
        EXPECT_FALSE(handle->set_title("x"));
        EXPECT_FALSE(handle->set_focus());
        EXPECT_FALSE(handle->eval("1"));
        EXPECT_FALSE(handle->emit("e", "p"));
        EXPECT_FALSE(handle->close());
        handle->eval_detached("1");
        // The label is free again.
        auto again = app.create_window(splash_options);
        ASSERT_TRUE(again);
        // The shell's own close (the hand-over's) asks nobody: the window is simply gone.
        EXPECT_TRUE(again.value()->close());
        // There is no wait here, so close must have delivered the destroyed event before
        // returning. The list grows by that one line and no second close_requested.
        EXPECT_EQ(events->lines(),
                  (std::vector<std::string>{"splashscreen:close_requested",
                                            "splashscreen:destroyed", "splashscreen:destroyed"}));
        EXPECT_EQ(app.get_window("splashscreen"), nullptr);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test

namespace zaltor::gui_test {
namespace {

// Polls up to 200 times, 25 ms apart, so it gives up after about five seconds. The condition is
// evaluated again for the result, so it must be repeatable and still hold on a second look.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

// Focus may come and go more than once on a real display, so the focus test looks for a line
// anywhere in the list instead of comparing the whole list.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ShellWindows, FocusChangesReachTheEventHandler) {
    auto events = std::make_shared<Recorder>();
    auto parts = [events] {
        auto parts = hidden_main_parts();
        // A hidden window cannot take the focus, so this test shows the main window from the
        // start.
        parts.config.main_window.visible = true;
        parts.window_events = [events](shell::App&, shell::Window& window,
                                       const shell::WindowEvent& e) {
            if (e.kind != shell::WindowEventKind::focus_changed) return;
            events->add(window.label() + (e.focused ? ":in" : ":out"));
        };
        return parts;
    };
    int status = run_in_shell(parts, [events](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(main->set_focus());
        // The main window must be seen to have the focus before the splash takes it; otherwise
        // there would be no loss to report as main:out.
        ASSERT_TRUE(wait_until([&] { return contains(events->lines(), "main:in"); }));
        auto splash = app.create_window(splash_options);
        ASSERT_TRUE(splash);
        ASSERT_TRUE(splash.value()->set_focus());
        EXPECT_TRUE(wait_until([&] { return contains(events->lines(), "splashscreen:in"); }));
        EXPECT_TRUE(wait_until([&] { return contains(events->lines(), "main:out"); }));
    });
    EXPECT_EQ(status, 0);
}

// Nothing a page asks to open in a new window opens inside the shell; addresses the pattern
// refuses go nowhere.
TEST(ShellWindows, NewWindowRequestsOpenNothingInsideTheShell) {
    int status = run_in_shell(hidden_main_parts, [](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(wait_for_page("main", "document.getElementById('path')"));
        // Counts the top-level windows of the whole process, which also catches one opened without
        // a label. The list is the caller's to free, the windows in it are not.
        auto toplevels = [] {
            int count = 0;
            EXPECT_TRUE(platform::gtk::invoke([&]() -> Status {
                GList* all = gtk_window_list_toplevels();
                count = static_cast<int>(g_list_length(all));
                g_list_free(all);
                return Status::success();
            }));
            return count;
        };
        // The count is compared with this starting value and not a fixed number, since the toolkit
        // may keep top-level windows of its own.
        const int before = toplevels();
        ASSERT_TRUE(main->eval(R"(
            window.opened = [window.open("zaltor://localhost/other.html"),
                             window.open("ftp://example.com/file"), window.open("about:blank")];
            const link = document.createElement("a");
            link.href = "zaltor://localhost/linked.html";
            link.target = "_blank";
            document.body.appendChild(link);
            link.click();)"));
        // Success here means that nothing happens, so there is no event to wait for; the pause
        // gives an unwanted window time to appear.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(toplevels(), before);
        // window.open gives null when no window was made, and that must hold for the shell's own
        // scheme, a foreign one and a blank page alike.
        EXPECT_EQ(page_json("main", "window.opened.every(w => w === null)").value(), "true");
        // The clicked link must not fall back to loading in the main window either, so the address
        // stays the same.
        EXPECT_EQ(page_json("main", "location.href").value(), "\"zaltor://localhost/index.html\"");
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test

namespace zaltor::gui_test {
namespace {

// A remembered strip opens at the default size, and the user cannot make the window smaller
// than its minimum.
TEST(ShellWindows, TheMainWindowKeepsItsMinimumSize) {
    auto parts = [] {
        auto parts = hidden_main_parts();
        parts.config.main_window.visible = true;
        parts.config.main_window.min_width = 800;
        parts.config.main_window.min_height = 500;
        // The remembered frame is 1 by 1 at (10, 10), far below the minimum, so the place worked
        // out from it must not shrink the window: it opens at 1400 by 900.
        parts.config.main_window_place = [](const std::vector<shell::Rect>& areas) {
            return zaltor::place_that_fits({{10, 10, 1, 1}, false}, areas);
        };
        return parts;
    };
    int status = run_in_shell(parts, [](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page("main", "document.getElementById('path')"));
        auto opened = main->place();
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->frame.width, 1400);
        EXPECT_EQ(opened->frame.height, 900);

        ASSERT_TRUE(platform::gtk::invoke([] {
            // Asks for 1 by 1, which GTK raises to the window's minimum, so 800 by 500 is what
            // place reports afterwards.
            gtk_window_resize(find_toplevel("main"), 1, 1);
            return Status::success();
        }));
        // The resize is settled with the display server after the call returns, so the size is
        // read only after a pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto resized = main->place();
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->frame.width, 800);
        EXPECT_EQ(resized->frame.height, 500);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test

namespace zaltor::gui_test {
namespace {

// What the user answers to the page's "leave this page?" question, and how often it was put.
struct LeaveAnswers {
    // Both fields are atomic because the test's thread sets and reads them while the signal
    // handler uses them on the UI thread.
    std::atomic<bool> leave{false};
    std::atomic<int> asked{0};
};

// Returning FALSE leaves other script dialogs to their usual handling, while TRUE tells WebKit
// that this one has been answered. The answer is given at once, without showing a dialog.
gboolean answer_leave_question(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* answers = static_cast<LeaveAnswers*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    ++answers->asked;
    webkit_script_dialog_confirm_set_confirmed(dialog, answers->leave.load());
    return TRUE;
}

// A close by the user, Quit and a relaunch each let the page's beforeunload answer first: a
// page that keeps the window keeps it and nobody hears of the close; one that lets it go
// raises close_requested with what the close was for.
TEST(ShellWindows, ThePageMayKeepTheWindowWhenItsUserClosesIt) {
    auto events = std::make_shared<Recorder>();
    auto parts = [events] {
        auto parts = test_parts("zaltor://localhost/index.html");
        parts.config.assets = [](const std::string&) {
            shell::AssetResponse r;
            r.body =
                "<!DOCTYPE html><html><body><p id=ready>ready</p><script>"
                "window.keep = true;"
                "addEventListener('beforeunload', e => {"
                "  if (window.keep) { e.preventDefault(); e.returnValue = 'unsaved'; } });"
                "</script></body></html>";
            return r;
        };
        parts.config.main_window.visible = true;
        // Without this option the test would have no ground to expect the page's question before a
        // close.
        parts.config.main_window.page_may_keep = true;
        parts.window_events = [events](shell::App&, shell::Window& window,
                                       const shell::WindowEvent& e) {
            if (e.kind != shell::WindowEventKind::close_requested) return;
            // Indexed by the numeric value of the close's way, so the order has to match the
            // enum's.
            static const char* ways[] = {"window", "quit", "relaunch"};
            events->add(window.label() + ":close_requested:" + ways[static_cast<int>(e.way)]);
        };
        return parts;
    };
    int status = run_in_shell(parts, [events](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page("main", "document.getElementById('ready') !== null"));
        // The signal connection keeps this object's address beyond the lambda that makes it, and
        // static storage keeps that address valid. It also lets the lambdas below use it without a
        // capture.
        static LeaveAnswers answers;
        ASSERT_TRUE(platform::gtk::invoke([] {
            g_signal_connect(find_view(find_toplevel("main")), "script-dialog",
                             G_CALLBACK(answer_leave_question), &answers);
            return Status::success();
        }));

        // The user stays: the window is kept, whatever the close was for.
        ASSERT_TRUE(platform::gtk::invoke([] {
            gtk_window_close(find_toplevel("main"));
            return Status::success();
        }));
        // The first question must be answered before the next close is requested, so that each
        // request puts a question of its own and the count reaches 2.
        ASSERT_TRUE(wait_until([] { return answers.asked.load() == 1; }));
        // The result is true although the page then keeps the window, so it says that the request
        // was made and not that the window closed.
        EXPECT_TRUE(main->request_close(shell::CloseWay::quit));
        ASSERT_TRUE(wait_until([] { return answers.asked.load() == 2; }));
        // Both closes were refused, so no event is due; the pause gives a wrongly raised one time
        // to show up in the list.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(events->lines().empty());
        EXPECT_EQ(app.get_window("main"), main);
        EXPECT_TRUE(main->show());

        // The user leaves: the close goes on, for the relaunch asked last.
        answers.leave = true;
        EXPECT_TRUE(main->request_close(shell::CloseWay::relaunch));
        wait_for_lines(*events, 1);
        // The whole list is this one line, so the refused window and quit closes left nothing
        // behind that surfaces later.
        EXPECT_EQ(events->lines(), std::vector<std::string>{"main:close_requested:relaunch"});
        // The handler only records the request, so the window goes away without its help, some
        // time after the event.
        EXPECT_TRUE(wait_until([&] { return app.get_window("main") == nullptr; }));
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
