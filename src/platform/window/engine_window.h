// The window rules, written once for every browser engine, and the engine contract: what an
// engine supplies and nothing more. A new engine is this list.
//
// EngineWindow implements every public operation of shell::Window: it refuses the operation
// when the window is closed ("window <label> is closed"), hands the work to the UI thread
// (inline when already there), and waits for the outcome where the caller needs one; a task
// or a completion the engine drops releases its waiter with the closed error.
//
// The UI thread (UiThreadPrimitives, platform/ui_thread.h), given to the constructor:
//   post        any thread   queues a task for the UI thread, never runs it inline; false
//                            when the loop takes no more tasks (the task is then destroyed).
//                            A task discarded unrun must be destroyed, not leaked.   required
//   is_current  any thread   whether the caller is on the UI thread.                  required
//   run_once    UI thread    runs one round of the event loop, blocking until there is
//                            something to do.                                         optional:
//                            without it eval and ask called on the UI thread fail at once.
//
// The window's primitives, each called on the UI thread and only while is_open() is true, so
// none of them checks for a closed window or for the thread:
//   is_open             whether the native window still exists.                   required
//   show_now            makes the window visible.                                 required
//   close_now           the shell's own close: gone (or going, when asked from its own
//                       close-request handler) when this returns; nobody is asked. required
//   set_focus_now       to the front with the focus, only when visible, not minimised
//                       and not already in front (success otherwise).             required
//   bring_to_front_now  to the front with the focus, restored when minimised; fails
//                       when hidden.                                              required
//   set_title_now       the window's title.                                       required
//   place_now           the window's frame and maximised state.    optional: "cannot tell"
//   start_eval          runs a script in the page; its completion says whether the page
//                       accepted it, a script that throws being a failure.
//                                                  optional: fails "window <label> shows no page"
//   eval_detached_now   starts a script without any outcome.         optional: does nothing
//   emit_now            queues an event for the page's listeners without waiting for the
//                       page to run it.                            optional: "shows no page"
//   start_ask           shows the question in a modal dialog owned by the window, answerable
//                       only by one of its buttons; `answered` gets the index chosen, or a
//                       failure.               optional: fails "no dialog on this platform"
//   request_close_now   asks the page (its beforeunload) whether the window may close, then
//                       raises close_requested with the way of the close.
//                                                 optional: the page cannot be asked
//   reload_now          loads the window's page again (after its page process ended).
//                                                 optional: cannot reload
//
// Asynchronous primitives (start_eval, start_ask) report through the callback they are given,
// exactly once, on the UI thread. When the window is destroyed first they may report
// closed_error() or simply drop the callback: a waiting caller is released with the closed
// error either way. The engine raises the window events (close_requested, destroyed,
// focus_changed) on the UI thread through ShellParts::window_events.
//
// Beside its windows an engine supplies:
//   - its App, a ShellApp (platform/shell_app.h) giving only its UI thread and how one window
//     is built (UI thread); the windows by label, relaunch and exit are ShellApp's;
//   - the shell's run function (platform::ShellRunner, set in the platform object): builds the
//     shell on the calling thread, which becomes the UI thread, creates the main window, runs
//     the set-up hook and the loop;                                                 required
//   - a check made before anything starts (Platform::check_engine): what the engine lacks to
//     run, which the start-up reports (startup/engine_refusal.h).     optional: nothing checked
// Random bytes, relaunching, releasing the one-shell lock, ending the process and console
// lines are the platform object's, handed to the shell as ShellParts::process: no engine
// reaches the system for them.
//
// An engine window is owned by a std::shared_ptr (shell::WindowHandle): an operation that does
// not wait (eval_detached) keeps the window alive until its task has run.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "platform/util/result.h"
#include "platform/window/ui_thread.h"

namespace zaltor::shell {

class EngineWindow : public Window, public std::enable_shared_from_this<EngineWindow> {
  public:
    using Answer = std::function<void(Result<std::size_t>)>;

    const std::string& label() const final { return label_; }
    Status show() final;
    Status close() final;
    Status set_focus() final;
    Status bring_to_front() final;
    Status set_title(const std::string& title) final;
    Status eval(const std::string& script) final;
    void eval_detached(const std::string& script) final;
    Status emit(const std::string& event, const std::string& payload) final;
    std::optional<WindowPlace> place() final;
    Result<std::size_t> ask(const Question& question) final;
    Status request_close(CloseWay way) final;
    Status reload() final;

  protected:
    EngineWindow(std::string label, UiThread ui);

    const UiThread& ui_thread() const { return ui_; }
    // "window <label> is closed".
    Status closed_error() const;

    // The primitives: UI thread, window open.
    virtual bool is_open() const = 0;
    virtual Status show_now() = 0;
    // The shell's own close: the window is gone (or going, when asked from its own
    // close-request handler) when this returns, and nobody is asked.
    virtual Status close_now() = 0;
    // To the front with the keyboard focus, only when visible, not minimised and not already
    // in front (success otherwise).
    virtual Status set_focus_now() = 0;
    // To the front with the keyboard focus, restored when minimised; fails when hidden.
    virtual Status bring_to_front_now() = 0;
    virtual Status set_title_now(const std::string& title) = 0;
    virtual std::optional<WindowPlace> place_now() { return std::nullopt; }
    // Evaluates `script` in the page; `done` says whether the page accepted it.
    virtual void start_eval(const std::string& script, Completion done);
    virtual void eval_detached_now(const std::string& script);
    // Queues the event for the page; does not wait for the page to run it.
    virtual Status emit_now(const std::string& event, const std::string& payload);
    // Shows the modal question; `answered` gets the index chosen, or a failure.
    virtual void start_ask(const Question& question, Answer answered);
    // Lets the page's beforeunload answer; the engine raises close_requested with `way` once
    // the page lets the window go (see Window::request_close).
    virtual Status request_close_now(CloseWay way);
    // Loads the page again, in a new page process when its own has gone.
    virtual Status reload_now();

  private:
    // Runs `task` on the UI thread when the window is open, and returns its outcome.
    Status run(std::function<Status()> task);
    Status no_page() const;

    const std::string label_;
    const UiThread ui_;
};

}  // namespace zaltor::shell
