// The engine conformance rows against GTK + WebKitGTK, for real under a virtual display: each
// row runs in a shell of its own (shell_harness.h) whose windows show real pages from a
// loopback server, and the page's side is the page's own JavaScript.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "conformance/engine_rows.h"
#include "page_server.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/ui_thread.h"
#include "platform/platform.h"
#include "shell_harness.h"

namespace zaltor::conformance {
namespace {

using gui_test::find_toplevel;
using gui_test::find_view;
using gui_test::page_json;
using gui_test::Recorder;
using gui_test::wait_for_page;
using nlohmann::json;

// A JavaScript string literal of `text`.
std::string literal(const std::string& text) {
    // JSON quoting and escaping also make a valid JavaScript literal, so text can be pasted into a
    // script without ending its string early: a"b becomes "a\"b".
    return json(text).dump();
}

// The page's side of one call, from the top-level document or its frame `w`: through the
// bridge's invoke, or (keyless) straight to the native channel with a made-up key. The outcome
// lands in window.calls[id].
constexpr const char* call_script = R"JS((function (w, id, keyless, command, args) {
  window.calls = window.calls || {};
  function done(r) { window.calls[id] = r; }
  if (keyless) {
    var text = JSON.stringify({v: 1, id: id, key: "0".repeat(64), command: command, args: args});
    try {
      Promise.resolve(w.webkit.messageHandlers.zaltor.postMessage(text)).then(
          function (v) { done({answer: v === undefined ? null : v}); },
          function () { done({answer: null}); });
    } catch (e) { done({answer: null}); }
  } else {
    w.zaltor.invoke(command, args).then(
        function (v) { done({ok: true, value: v}); },
        function (e) { done({ok: false, error: typeof e === "string" ? e : e.message}); });
  }
  return true;
}))JS";

// A listener of `name` (once per document) that keeps its payloads in window.heard[name].
constexpr const char* listen_script = R"JS((function (name) {
  window.heard = window.heard || {};
  if (!heard[name]) {
    heard[name] = [];
    window.zaltor.listen(name, function (p) { heard[name].push(p); });
  }
  return true;
}))JS";

// Event-loop thread: the open message dialog titled `title`, or null.
GtkDialog* open_dialog(const std::string& title) {
    GtkDialog* found = nullptr;
    // The caller owns the list but not the windows in it, so only the list is freed below. The
    // returned dialog carries no reference either: use it within the same task on the event loop.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data)))
            continue;
        // A window without a title gives null here, which must not reach the string comparison.
        const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
        if (t && title == t) found = GTK_DIALOG(it->data);
    }
    g_list_free(toplevels);
    return found;
}

// Counts on the event-loop thread and hands the number back through the captured local. Hidden
// toplevels count too, so the figure only means something next to another one taken the same way.
int toplevel_count() {
    int count = 0;
    (void)platform::gtk::invoke([&count]() -> Status {
        GList* all = gtk_window_list_toplevels();
        count = static_cast<int>(g_list_length(all));
        g_list_free(all);
        return Status::success();
    });
    return count;
}

// Drives a real shell from outside its event loop: page work goes through page_json and
// wait_for_page, GTK work through invoke. The handlers set in parts() write to the recorders,
// which the rows read back through the getters. parts() and then attach() must have run before a
// method uses the app or the pages.
class GtkDriver final : public Driver {
  public:
    // The shell's parts, in the process that runs the shell (the server starts there).
    shell::ShellParts parts() {
        // The server starts before its address is put into the main window's configuration.
        server_.start();
        auto parts = gui_test::test_parts(server_.url(localhost, "/page.html"));
        parts.config.main_window.visible = false;
        // The handler captures the recorder's shared pointer by value, so it can outlive this
        // driver without dangling.
        parts.commands = [calls = commands_](shell::App&, const std::string& command,
                                             const json& args) {
            // Recorded before it is answered, so a row that has seen the answer finds the command
            // in the list. A line is the name, a space and compact JSON, such as: greet
            // {"name":"x"}.
            calls->add(command + " " + args.dump());
            return answer_command(command, args);
        };
        parts.window_events = [events = events_](shell::App&, shell::Window& window,
                                                 const shell::WindowEvent& e) {
            // Indexed by the event kind's numeric value, so the order must match WindowEventKind
            // and a new kind needs an entry here.
            static const char* names[] = {"close_requested", "destroyed", "focus_changed",
                                          "page_gone"};
            if (e.kind == shell::WindowEventKind::focus_changed) return;  // the display's
            events->add(window.label() + " " + names[static_cast<int>(e.kind)]);
        };
        // Replaces the opening of outside addresses: the URL is noted and success reported, and
        // this handler launches nothing.
        parts.outlets.open_externally = [opened = opened_](const std::string& url) {
            opened->add(url);
            return Status::success();
        };
        // The main window does not come through open_window, so its host is entered here. Without
        // it page_loaded would wait for an empty hostname.
        hosts_["main"] = localhost;
        return parts;
    }
    void attach(shell::App& app) { app_ = &app; }

    // A non-empty answer is the reason a row is skipped; an empty one means the ability is there.
    std::string lacks(Ability ability) const override {
        if (ability == Ability::dropped_task) {
            return "GLib keeps a queued task until it runs: the GTK loop never drops one while "
                   "the process lives (the release of a dropped task is the neutral UI "
                   "thread's, unit-tested)";
        }
        return {};
    }

    shell::App& app() override { return *app_; }
    std::vector<std::string> commands_handled() override { return commands_->lines(); }
    std::vector<std::string> window_events() override { return events_->lines(); }
    std::vector<std::string> opened_externally() override { return opened_->lines(); }
    std::vector<std::string> engine_complaints() override { return {}; }

    // Joined at once, so the work is over on return and may refer to the caller's locals.
    void elsewhere(std::function<void()> work) override { std::thread(std::move(work)).join(); }
    void on_ui_thread(std::function<void()> work) override {
        EXPECT_TRUE(platform::gtk::invoke([&work] {
            work();
            return Status::success();
        }));
    }
    // Polls for up to 15 seconds (600 times 25 ms). The condition is asked once more at the end,
    // even after it held, so it must bear repeated calls.
    bool wait_until(const std::function<bool()>& done) override {
        for (int i = 0; i < 600 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return done();
    }

    // The host is noted first because page_loaded compares the page's hostname with it.
    Status open_window(const std::string& label, const std::string& host) override {
        hosts_[label] = host;
        auto made = app_->create_window({.label = label,
                                         .url = server_.url(host, "/page.html"),
                                         .title = label,
                                         .visible = false,
                                         .application_menu = false});
        return made ? Status::success() : Status::failure(made.error());
    }

    // The hostname check keeps a document that is still being left from passing as the new one.
    // The page must have exactly one sub-frame with its bridge up, since page_call reaches it as
    // frames[0].
    Status page_loaded(const std::string& label) override {
        const std::string host = hosts_[label];
        if (wait_for_page(label, "location.hostname === " + literal(host) +
                                     " && document.readyState === 'complete' && "
                                     "!!window.zaltor && frames.length === 1 && "
                                     "!!frames[0].zaltor")) {
            return Status::success();
        }
        return Status::failure("the page of " + label + " did not load");
    }

    // Gives {ok, value} or {ok, error} for a bridge call and the bare native answer for a keyless
    // one. Null also stands for a call with no outcome in time, and a plain string says why the
    // call could not be made or read.
    json page_call(const Caller& caller, const PageCall& call) override {
        // A caller on another host means navigating the window there. The map is changed first, so
        // that page_loaded below waits for the new host and not for the old page.
        if (hosts_[caller.window] != caller.host) {
            hosts_[caller.window] = caller.host;
            (void)page_json(caller.window,
                            "location.href = " + literal(server_.url(caller.host, "/page.html")));
        }
        if (!page_loaded(caller.window)) return "the page did not load";
        // The id keeps its quotes, so it serves both as an argument and as an index into
        // window.calls. The counter gives each call its own slot, so a late outcome of an earlier
        // call is not taken for this one's.
        const std::string id = literal("call-" + std::to_string(++calls_));
        // The script constant is a parenthesised function, and the arguments appended here call
        // it, as in (window, "call-1", false, "greet", {"name":"x"}). The JSON of the arguments is
        // used directly as a JavaScript expression.
        const std::string script = std::string(call_script) + "(" +
                                   (caller.frame ? "frames[0]" : "window") + ", " + id + ", " +
                                   (call.keyless ? "true" : "false") + ", " +
                                   literal(call.command) + ", " + call.args.dump() + ")";
        // The script returns true as soon as the call is under way. Its promise settles later, so
        // the outcome is polled for and then fetched separately.
        const auto started = page_json(caller.window, script);
        if (!started) return "the call could not start: " + started.error();
        if (!wait_for_page(caller.window, "window.calls[" + id + "] !== undefined")) return nullptr;
        const auto text = page_json(caller.window, "window.calls[" + id + "]");
        (void)page_json(caller.window, "delete window.calls[" + id + "]");
        if (!text) return "no outcome: " + text.error();
        json got = json::parse(text.value(), nullptr, false);
        // Only the keyless path stores an "answer". A rejected or throwing post stores null there,
        // so a refusal and silence look the same to the row.
        if (got.is_object() && got.contains("answer")) return got["answer"];
        return got;
    }

    // The listener and what it heard live in the document's window object, so a reload or a
    // navigation loses both and the row must listen again.
    Status listen(const std::string& label, const std::string& event) override {
        const auto done = page_json(label, std::string(listen_script) + "(" + literal(event) + ")");
        return done ? Status::success() : Status::failure(done.error());
    }

    // An event with no listener yet reads as an empty list.
    std::vector<std::string> heard(const std::string& label, const std::string& event) override {
        const auto text =
            page_json(label, "(window.heard && window.heard[" + literal(event) + "]) || []");
        // The error is returned as a line of its own, so a row comparing payloads fails with the
        // reason in view.
        if (!text) return {"(unreadable: " + text.error() + ")"};
        // The conversion throws unless the page returned an array of strings, so events read this
        // way need string payloads.
        return json::parse(text.value(), nullptr, false).get<std::vector<std::string>>();
    }

    // The new document is in when `while_loading` runs: WebKitGTK lets nobody in between its
    // commit and the start of its bridge.
    Status new_document(const std::string& label, std::function<void()> while_loading) override {
        (void)page_json(label, "window.oldDocument = true");
        (void)page_json(label, "location.reload()");
        // The marker set on the old window object vanishes with it. Without that check the old
        // document, whose bridge is already up, could satisfy the wait before the reload took
        // effect.
        if (!wait_for_page(label, "window.oldDocument === undefined && !!window.zaltor")) {
            return Status::failure("no new document");
        }
        // The callback may be empty, and calling an empty std::function would throw. The full load
        // is awaited only afterwards.
        if (while_loading) while_loading();
        return page_loaded(label);
    }

    void scripts_throw(bool) override {}  // the page's own JavaScript tells

    Status ask_new_window(const std::string& label, const std::string& uri) override {
        const int before = toplevel_count();
        // An address the page's own engine cannot parse makes window.open throw: nothing opens.
        const auto asked =
            page_json(label, "(function () { try { return window.open(" + literal(uri) +
                                 ") === null; } catch (e) { return true; } })()");
        if (!asked) return Status::failure(asked.error());
        // Gives the event loop time to show a window that was created after the script returned,
        // before the toplevels are counted again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (toplevel_count() != before) return Status::failure("a window opened");
        // The result arrives as JSON text. It is true when window.open returned null or threw, so
        // anything else means the page got a window object.
        if (asked.value() != "true") return Status::failure("window.open gave the page a window");
        return Status::success();
    }

    // Several of the pieces (4 MiB) a value is handed to the page in.
    std::size_t bytes_in_pieces() const override { return std::size_t{13} << 20; }

    // The question blocks this thread until it is answered, so a second thread plays the user: it
    // waits for the dialog by its title, then presses a button or closes the window.
    Result<std::size_t> ask(const std::string& label, const shell::Question& question,
                            UserAnswer answer) override {
        shell::WindowHandle window = app_->get_window(label);
        if (!window) return Result<std::size_t>::failure("no window " + label);
        std::thread user([&] {
            bool open = false;
            // Up to 300 tries with 50 ms between them, about 15 seconds. Each lookup is a short
            // task of its own, which leaves the event loop free to bring the dialog up in between.
            for (int i = 0; i < 300 && !open; ++i) {
                (void)platform::gtk::invoke([&]() -> Status {
                    open = open_dialog(question.title) != nullptr;
                    return Status::success();
                });
                if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(open) << "no dialog";
            if (!open) return;
            if (answer.kind == UserAnswer::Kind::close_window) {
                EXPECT_TRUE(window->close());
                return;
            }
            // The dialog is looked up again instead of keeping the pointer from the earlier task,
            // because it may have gone since. The button's index serves as the GTK response id, so
            // the dialog must number its buttons by their position in the choices.
            EXPECT_TRUE(platform::gtk::invoke([&]() -> Status {
                GtkWidget* button = gtk_dialog_get_widget_for_response(
                    open_dialog(question.title), static_cast<gint>(answer.button));
                if (!button) return Status::failure("no such button");
                gtk_button_clicked(GTK_BUTTON(button));
                return Status::success();
            }));
        });
        Result<std::size_t> got = window->ask(question);
        // The thread refers to this call's locals, and destroying a joinable std::thread ends the
        // process, so it is joined before returning.
        user.join();
        return got;
    }

    // Ends the web process itself, on the event-loop thread, so the shell meets a real loss of the
    // page and not a simulated event.
    Status end_page_process(const std::string& label) override {
        return platform::gtk::invoke([label]() -> Status {
            WebKitWebView* view = find_view(find_toplevel(label));
            if (!view) return Status::failure("no view");
            webkit_web_view_terminate_web_process(view);
            return Status::success();
        });
    }

    // Rows that need this are skipped through lacks(); the failure here answers a row that calls
    // it without declaring the need.
    Status call_dropped(const std::string&, std::function<Status(shell::Window&)>) override {
        return Status::failure("cannot drop a task");
    }

    // A shell of its own in a child process without a display, where GTK cannot start.
    Status run_with_failing_engine() override {
        int out[2];
        // Success means that no engine failure was seen, so a broken set-up cannot pass for the
        // failure the row is after.
        if (pipe(out) != 0) return Status::success();
        // The child inherits copies of the stdio buffers. Text still waiting in them could
        // otherwise be printed by both processes.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            // Done after the fork, so only the child loses the display and later rows in this
            // process keep theirs.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            auto parts = gui_test::test_parts("about:blank");
            parts.process = platform::process_services(platform::os_platform());
            const Status ran = platform::gtk::run_shell(std::move(parts));
            const std::string said = ran ? "" : ran.error();
            (void)!write(out[1], said.data(), said.size());
            // Leaves without running the destructors and exit handlers copied from the test
            // process. The child's result travels through the pipe, not through its exit code.
            std::_Exit(0);
        }
        // The parent must drop its own writing end, or the read loop below would never see the end
        // of the pipe.
        close(out[1]);
        std::string said;
        char buffer[256];
        ssize_t got = 0;
        // Reads until the child's end closes, so a message longer than the buffer is joined from
        // several reads. Reading comes before waitpid because a child blocked on a full pipe would
        // never exit.
        while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<std::size_t>(got));
        }
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status)) return Status::success();  // counted as no failure reported
        return said.empty() ? Status::success() : Status::failure(said);
    }

  private:
    gui_test::PageServer server_;
    // The recorders are shared with the handlers in the shell's parts, which hold their own
    // references.
    std::shared_ptr<Recorder> commands_ = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> events_ = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> opened_ = std::make_shared<Recorder>();
    // Not owned, and null until attach().
    shell::App* app_ = nullptr;
    std::map<std::string, std::string> hosts_;  // the host of each window's page
    // Incremented before use, so the first id is call-1.
    int calls_ = 0;
};

class EngineConformance : public ::testing::TestWithParam<Row> {};

TEST_P(EngineConformance, Row) {
    const Row& row = GetParam();
    GtkDriver driver;
    // Decided before a shell is started, so a skipped row costs no window or server.
    if (const std::string why = skip_reason(row, driver); !why.empty()) GTEST_SKIP() << why;
    // No app is attached on this path, so such a row must not use app() or the windows.
    if (!row.with_shell) return row.steps(driver);
    // The driver is captured by reference and outlives the call. The app is attached before the
    // first step, since the steps reach it through the driver.
    const int status = gui_test::run_in_shell([&driver] { return driver.parts(); },
                                              [&driver, &row](shell::App& app) {
                                                  driver.attach(app);
                                                  row.steps(driver);
                                              });
    EXPECT_EQ(status, 0);
}

// The row's name becomes the last part of the test's name, so names must be unique, not empty, and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gtk, EngineConformance, ::testing::ValuesIn(engine_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zaltor::conformance
