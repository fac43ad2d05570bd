// What the engine conformance rows (engine_rows.h) may do with an engine, in neutral terms:
// reach the shell's windows, run work on another thread, act as a window's page and as its
// user, and make the engine fail. One driver per engine: GTK + WebKitGTK for real under a
// virtual display (real pages, real JavaScript), and the WebView2 layer over the fake engine
// under Wine, where the driver plays the page's side of the bridge itself.
//
// Every driver starts its shell with the same parts: a main window "main" on the test page of
// `localhost`, the command handler below, the external-open rule of the shell's configuration,
// and recorders of what the handlers saw.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell.h"
#include "platform/util/result.h"

namespace zaltor::conformance {

// The hosts a window's test page may come from; both are the loopback interface, two origins.
inline constexpr const char* localhost = "localhost";
inline constexpr const char* loopback_address = "127.0.0.1";

// Who posts a call: the top-level document of the test page at `host` in the window `window`,
// or its sub-frame (same origin).
struct Caller {
    std::string window = "main";
    std::string host = localhost;
    bool frame = false;
};

// What the caller posts: a call through the bridge's invoke, or (keyless) a call written
// straight to the native channel with a key the caller made up.
struct PageCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    bool keyless = false;
};

// The user's answer to a question: one of its buttons, or the window closed under it.
struct UserAnswer {
    enum class Kind { press, close_window };
    Kind kind = Kind::press;
    std::size_t button = 0;
};

// What a row may need beyond the common steps; a driver that cannot do one says why.
enum class Ability {
    page_script,   // runs the page's own bridge script (events kept for a listener, frames)
    dropped_task,  // can make the UI thread's loop drop a task that a caller waits for
    page_crash,    // can end a window's page process and handles the end
};

// The command handler of every driver's shell: "echo" answers its arguments, "text" answers
// `times` copies of text_unit, anything else fails with "command <name> not found".
shell::CommandReply answer_command(const std::string& command, const nlohmann::json& args);
// NUL, an accent, a character of three UTF-8 bytes and one outside the basic plane.
extern const std::string text_unit;

class Driver {
  public:
    virtual ~Driver() = default;

    // Why this engine cannot do `ability`; empty when it can.
    virtual std::string lacks(Ability ability) const = 0;

    virtual shell::App& app() = 0;

    // What the shell's handlers saw, in order: the command handler's calls ("<command> <args
    // as JSON>"), the window events ("<label> close_requested|destroyed|page_gone"; focus
    // changes left out), the addresses given to the desktop's handler.
    virtual std::vector<std::string> commands_handled() = 0;
    virtual std::vector<std::string> window_events() = 0;
    virtual std::vector<std::string> opened_externally() = 0;
    // What the engine saw the shell do against its rules (a call off the UI thread, a
    // completion awaited inside one of its handlers); empty for an engine that cannot tell.
    virtual std::vector<std::string> engine_complaints() = 0;

    // Work on the row's thread. The row runs on the thread the engine's tests run on: on GTK a
    // worker (the loop has the process's main thread), on WebView2 the UI thread itself.
    // `elsewhere` runs `work` on a thread that is not the UI thread and returns once it has
    // ended, the UI thread running meanwhile; `on_ui_thread` runs it there.
    virtual void elsewhere(std::function<void()> work) = 0;
    virtual void on_ui_thread(std::function<void()> work) = 0;
    // Waits, the UI thread running, until `done` holds or a few seconds pass; returns done().
    virtual bool wait_until(const std::function<bool()>& done) = 0;

    // Opens a hidden window `label` on the test page of `host` (does not wait for the page).
    virtual Status open_window(const std::string& label, const std::string& host) = 0;
    // Waits until the window's page is loaded and its bridge is there.
    virtual Status page_loaded(const std::string& label) = 0;

    // The page's side. Posts `call` as `caller` (the window showing the test page of the
    // caller's host first) and returns what the caller got: {"ok": true, "value": v},
    // {"ok": false, "error": e}, or null when nothing answered.
    virtual nlohmann::json page_call(const Caller& caller, const PageCall& call) = 0;
    // The window's page listens to `event` from now on; `heard` is every payload its
    // listeners of `event` got in its current document, in order.
    virtual Status listen(const std::string& label, const std::string& event) = 0;
    virtual std::vector<std::string> heard(const std::string& label, const std::string& event) = 0;
    // The window's page loads a new document at the same address; `while_loading` runs once
    // the new document has replaced the old one, as early as the engine lets a driver in
    // (on WebView2: committed, its bridge not ready yet).
    virtual Status new_document(const std::string& label, std::function<void()> while_loading) = 0;
    // The page's scripts from now on throw (true) or run (false). An engine that runs the
    // script tells by itself; a fake is told.
    virtual void scripts_throw(bool throws) = 0;
    // The page asks to open `uri` in a new window; a failure when the engine was left to open
    // a window of its own.
    virtual Status ask_new_window(const std::string& label, const std::string& uri) = 0;
    // The size of a string value that reaches the page in several pieces.
    virtual std::size_t bytes_in_pieces() const = 0;

    // The user: asks `question` over the window from a thread other than the UI thread, finds
    // the dialog on the desktop and answers it.
    virtual Result<std::size_t> ask(const std::string& label, const shell::Question& question,
                                    UserAnswer answer) = 0;

    // The engine: ends the page process of the window (page_crash).
    virtual Status end_page_process(const std::string& label) = 0;
    // Calls `op` on the window from another thread while the UI thread's loop drops the task
    // it is given (the shell goes first), and returns what the caller got (dropped_task).
    virtual Status call_dropped(const std::string& label,
                                std::function<Status(shell::Window&)> op) = 0;
    // Runs a shell on an engine that cannot start and returns how its run ended (rows that
    // say so run without the driver's own shell).
    virtual Status run_with_failing_engine() = 0;
};

}  // namespace zaltor::conformance
