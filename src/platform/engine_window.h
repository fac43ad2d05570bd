// The window rules, written once for every browser engine.
//
// EngineWindow implements every public operation of shell::Window: it refuses the operation
// when the window is closed ("window <label> is closed"), hands the work to the UI thread
// (inline when already there), and waits for the outcome where the caller needs one. An
// engine's window derives from it and supplies only:
//
//   - a UiThread (platform/ui_thread.h): how to post a task to its UI thread, how to tell
//     whether the caller is on it, and how to run one round of its event loop (needed by eval
//     and ask when called on the UI thread);
//   - the primitives below. Each is called on the UI thread, only while is_open() is true, so
//     none of them checks for a closed window or for the thread:
//       required: is_open, show_now, close_now, set_focus_now, bring_to_front_now,
//                 set_title_now;
//       optional: place_now (default: the platform cannot tell), start_eval (default: the
//                 window shows no page), eval_detached_now, emit_now, start_ask (default: no
//                 dialog on this platform).
//
// Asynchronous primitives (start_eval, start_ask) report through the callback they are given,
// exactly once. When the window is destroyed first they may report closed_error() or simply
// drop the callback: a waiting caller is released with the closed error either way.
//
// An engine window is owned by a std::shared_ptr (shell::WindowHandle): an operation that does
// not wait (eval_detached) keeps the window alive until its task has run.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"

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

  private:
    // Runs `task` on the UI thread when the window is open, and returns its outcome.
    Status run(std::function<Status()> task);
    Status no_page() const;

    const std::string label_;
    const UiThread ui_;
};

}  // namespace zaltor::shell
