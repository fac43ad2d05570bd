// Runs the real GTK shell for one test in a child process of its own, and reads the state of
// its windows and pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/util/result.h"

namespace zaltor::gui_test {

// Runs the calling test again in a fresh process of this test program (no toolkit state
// inherited), where `make_parts()` builds the shell's parts and, once the set-up hook has run,
// `body` runs on a worker thread (as the core's supervisor thread would). That process ends
// when `body` returns, with status 0 when no assertion failed. In the calling process this
// returns that status (-1 when it did not end normally or took longer than `limit`); in the
// fresh process it never returns.
int run_in_shell(std::function<shell::ShellParts()> make_parts,
                 std::function<void(shell::App& app)> body,
                 std::chrono::seconds limit = std::chrono::seconds(90));

// Parts with a main window labelled "main" on `url`, no menu and no handlers.
shell::ShellParts test_parts(const std::string& url);

// The GTK toplevel of the window labelled `label` (the harness titles windows with their
// label until a test retitles them), or null. Event-loop thread only.
GtkWindow* find_toplevel(const std::string& title);
WebKitWebView* find_view(GtkWindow* window);

// Evaluates `expression` in the page of the window titled `title` and returns its value as
// JSON text (JSON.stringify). Any thread but the event loop's.
Result<std::string> page_json(const std::string& title, const std::string& expression);

// Polls `expression` until it is JSON true or `limit` passes.
bool wait_for_page(const std::string& title, const std::string& expression,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

// Everything the shell's handlers were called with, readable from any thread.
class Recorder {
  public:
    void add(std::string line);
    std::vector<std::string> lines() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A window-event handler that records "<label>:close_requested" and "<label>:destroyed".
shell::WindowEventHandler record_closing(std::shared_ptr<Recorder> events);

// Waits (up to 5 s) until `events` holds at least `count` lines.
void wait_for_lines(const Recorder& events, std::size_t count);

}  // namespace zaltor::gui_test
