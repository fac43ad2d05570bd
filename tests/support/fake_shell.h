// Fakes of the windowing shell that record what they were asked to do.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace zaltor::testing {

// Thrown by FakeApp::exit so a test can see that the process would have ended.
struct ExitCalled {
    int code;
};

class FakeWindow : public shell::Window {
  public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    Status show() override;
    Status close() override;
    Status set_focus() override;
    Status bring_to_front() override;
    Status set_title(const std::string& title) override;
    Status eval(const std::string& script) override;
    void eval_detached(const std::string& script) override;
    Status emit(const std::string& event, const std::string& payload) override;
    std::optional<shell::WindowPlace> place() override { return reported_place; }
    // Answers with the front of `answers` (taken off), a failure when it is empty.
    Result<std::size_t> ask(const shell::Question& question) override;
    // Succeeds (the page has been asked; nothing else happens) when `page_can_be_asked`,
    // fails as a platform without the question would otherwise.
    Status request_close(shell::CloseWay way) override;
    Status reload() override;

    // Every call as one line, in order: "show", "close", "focus", "front", "title:<t>", "eval:<s>",
    // "eval_detached:<s>", "emit:<event>:<payload>",
    // "ask:<title>|<message>|<detail>|<choice>,<choice>...",
    // "request_close:<window|quit|relaunch>".
    std::vector<std::string> calls() const;
    // Only the emitted events, as "<event>:<payload>".
    std::vector<std::string> events() const;

    // Failures to report on the next calls of that kind (empty: succeed).
    std::string fail_title;
    std::string fail_eval;
    int fail_eval_times = 0;  // > 0: only that many evaluations fail with `fail_eval`
    std::string fail_show;
    std::string fail_front;
    // What place() reports.
    std::optional<shell::WindowPlace> reported_place;
    // The answers to the next questions, in order; `dismissed` fails that question as a dialog
    // closed without an answer does.
    std::vector<std::size_t> answers;
    // Runs while a question is asked, before it is answered (set before the question comes).
    std::function<void()> on_ask;
    static constexpr std::size_t dismissed = static_cast<std::size_t>(-1);
    bool page_can_be_asked = false;

  private:
    void record(std::string call);
    std::string label_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeApp : public shell::App {
  public:
    FakeApp();

    Result<shell::WindowHandle> create_window(const shell::WindowOptions& options) override;
    shell::WindowHandle get_window(const std::string& label) override;
    shell::StateRegistry& state() override { return state_; }
    Status relaunch_self() override;
    [[noreturn]] void exit(int code) override;

    std::shared_ptr<FakeWindow> window(const std::string& label);
    std::vector<shell::WindowOptions> created;  // options of every create_window call
    std::string fail_create;                    // non-empty: create_window fails with it
    int relaunches = 0;

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
    shell::StateRegistry state_;
};

}  // namespace zaltor::testing
