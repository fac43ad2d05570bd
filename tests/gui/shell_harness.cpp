/*
 * Runs a GUI test twice over: the calling process forks and re-executes the test program filtered
 * to that one test, and the re-run, on reaching run_in_shell() again, starts the shell instead of
 * forking. The test body then works on a thread beside the event loop, and its outcome comes back
 * only as an exit status. Objects the test captured exist separately in both processes, so
 * whatever the body records must be checked inside the body. The remaining helpers find windows
 * and web views on the event-loop thread, evaluate script in them from other threads, and collect
 * window events under a lock.
 */
#include "shell_harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/ui_thread.h"
#include "platform/page/external_open.h"
#include "platform/platform.h"

namespace zaltor::gui_test {

namespace {

constexpr const char* child_variable = "ZALTOR_GUI_TEST_CHILD";

// Wraps the set-up hook of the parts so that the body starts only if the test's own hook
// succeeded; a failing hook is passed on and no body runs.
[[noreturn]] void run_as_child(shell::ShellParts parts, std::function<void(shell::App&)> body) {
    auto user_setup = parts.setup;
    parts.setup = [user_setup, body](shell::App& app) -> Status {
        if (user_setup) {
            if (Status ok = user_setup(app); !ok) return ok;
        }
        // A separate thread lets the hook return and the event loop run, which the body needs when
        // it waits for work done there. _Exit ends the process without destructors or stdio
        // flushing, hence the explicit flush, and app is still alive because the shell is never
        // unwound.
        std::thread([&app, body] {
            body(app);
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        }).detach();
        return Status::success();
    };
    if (!parts.process.random_bytes)
        parts.process = platform::process_services(platform::os_platform());
    Status ran = platform::gtk::run_shell(std::move(parts));
    std::fprintf(stderr, "shell ended: %s\n", ran ? "normally" : ran.error().c_str());
    std::fflush(stderr);
    // Reached when the shell ended before the body did; a non-zero status keeps that from counting
    // as a pass.
    std::_Exit(3);
}

}  // namespace

int run_in_shell(std::function<shell::ShellParts()> make_parts,
                 std::function<void(shell::App& app)> body, std::chrono::seconds limit) {
    // make_parts() is called only in the re-run, so side effects such as starting a server happen
    // there and not in the waiting process.
    if (std::getenv(child_variable)) run_as_child(make_parts(), std::move(body));

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised tests keep their full name, e.g.
    // --gtest_filter=Askers/SplashCloseRefused.TheRequestIsRefusedAndTheWindowStays/TheMainWindow,
    // so exactly one instance is re-run.
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Set after the fork, so the calling process stays unmarked and its later tests fork as
        // well.
        setenv(child_variable, "1", 1);
        // Software rendering only: the virtual display has no GPU.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        execl("/proc/self/exe", "gui_tests", filter.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG a result of 0 means the child is still running. After the kill, the second,
    // blocking waitpid reaps it.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);  // our own child, stuck
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

shell::ShellParts test_parts(const std::string& url) {
    shell::ShellParts parts;
    parts.config.external_open_pattern = external_open_rule;
    parts.config.main_window = shell::WindowOptions{
        .label = "main",
        .url = url,
        .title = "main",
        .width = 800,
        .height = 600,
        .visible = true,
        .application_menu = false,
    };
    return parts;
}

GtkWindow* find_toplevel(const std::string& title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    // The scan doesn't stop at a match, so if two windows share a title the last one listed is
    // returned. Untitled windows give null and are skipped.
    for (GList* it = all; it; it = it->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
        if (t && title == t) found = GTK_WINDOW(it->data);
    }
    g_list_free(all);
    return found;
}

namespace {

// Depth-first search that stops at the first web view. The child list is a fresh allocation to
// free, while the widgets in it stay owned by their container.
WebKitWebView* find_view_in(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    WebKitWebView* found = nullptr;
    for (GList* it = children; it && !found; it = it->next) {
        found = find_view_in(GTK_WIDGET(it->data));
    }
    g_list_free(children);
    return found;
}

}  // namespace

WebKitWebView* find_view(GtkWindow* window) {
    return window ? find_view_in(GTK_WIDGET(window)) : nullptr;
}

Result<std::string> page_json(const std::string& title, const std::string& expression) {
    auto text = std::make_shared<std::string>();
    Status got =
        platform::gtk::invoke_async([&title, &expression, text](platform::gtk::Completion done) {
            WebKitWebView* view = find_view(find_toplevel(title));
            if (!view) return done(Status::failure("no window titled " + title));
            // The inner parentheses keep an expression with a top-level comma a single argument.
            // For example, 1 + 1 yields the text 2, and a string comes back with its quotes.
            const std::string script = "JSON.stringify((" + expression + "))";
            struct Call {
                platform::gtk::Completion done;
                std::shared_ptr<std::string> text;
            };
            webkit_web_view_evaluate_javascript(
                view, script.c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    // Takes back the Call allocated for this request, so it is freed on both the
                    // error and the success path. A script that throws arrives here as a null
                    // value with the error set.
                    std::unique_ptr<Call> call(static_cast<Call*>(data));
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(source), result, &error);
                    if (!value) {
                        call->done(Status::failure(error->message));
                        g_error_free(error);
                        return;
                    }
                    // JSON.stringify gives undefined, not a string, for values such as undefined
                    // or a function; the text is then "undefined", which is not valid JSON.
                    if (jsc_value_is_string(value)) {
                        char* s = jsc_value_to_string(value);
                        *call->text = s;
                        g_free(s);
                    } else {
                        *call->text = "undefined";
                    }
                    g_object_unref(value);
                    call->done(Status::success());
                },
                new Call{std::move(done), text});
        });
    if (!got) return Result<std::string>::failure(got.error());
    return Result<std::string>::success(*text);
}

// A failed evaluation, such as a window that doesn't exist yet, counts as not ready and is
// retried. The expression runs anew on each poll, so one with side effects should turn truthy the
// first time it acts, as "window.ask && ask()" does.
bool wait_for_page(const std::string& title, const std::string& expression,
                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto value = page_json(title, "!!(" + expression + ")");
        if (value && value.value() == "true") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Recorder::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

// Returns a copy taken under the lock, so callers can go through it while handlers keep adding.
std::vector<std::string> Recorder::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

shell::WindowEventHandler record_closing(std::shared_ptr<Recorder> events) {
    return [events](shell::App&, shell::Window& window, const shell::WindowEvent& e) {
        if (e.kind == shell::WindowEventKind::close_requested) {
            events->add(window.label() + ":close_requested");
        } else if (e.kind == shell::WindowEventKind::destroyed) {
            events->add(window.label() + ":destroyed");
        }
    };
}

// Gives no sign of a timeout, so callers must check the lines themselves afterwards.
void wait_for_lines(const Recorder& events, std::size_t count) {
    for (int i = 0; i < 200 && events.lines().size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

}  // namespace zaltor::gui_test
