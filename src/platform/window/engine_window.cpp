#include "platform/window/engine_window.h"

#include <utility>

namespace zaltor::shell {

EngineWindow::EngineWindow(std::string label, UiThread ui)
    : label_(std::move(label)), ui_(std::move(ui)) {}

Status EngineWindow::closed_error() const {
    return Status::failure("window " + label_ + " is closed");
}

Status EngineWindow::no_page() const {
    return Status::failure("window " + label_ + " shows no page");
}

// The caller holds the window while it waits, and a dropped task never runs: `this` outlives
// every task posted here.
Status EngineWindow::run(std::function<Status()> task) {
    auto outcome = ui_.invoke([this, task = std::move(task)]() -> Status {
        if (!is_open()) return closed_error();
        return task();
    });
    return outcome ? std::move(*outcome) : closed_error();
}

Status EngineWindow::show() {
    return run([this] { return show_now(); });
}

Status EngineWindow::close() {
    return run([this] { return close_now(); });
}

Status EngineWindow::set_focus() {
    return run([this] { return set_focus_now(); });
}

Status EngineWindow::bring_to_front() {
    return run([this] { return bring_to_front_now(); });
}

Status EngineWindow::set_title(const std::string& title) {
    return run([this, &title] { return set_title_now(title); });
}

std::optional<WindowPlace> EngineWindow::place() {
    std::optional<WindowPlace> place;
    (void)run([this, &place] {
        place = place_now();
        return Status::success();
    });
    return place;
}

Status EngineWindow::emit(const std::string& event, const std::string& payload) {
    return run([this, &event, &payload] { return emit_now(event, payload); });
}

Status EngineWindow::eval(const std::string& script) {
    auto outcome = ui_.invoke_async([this, script](Completion done) {
        if (!is_open()) return done(closed_error());
        start_eval(script, std::move(done));
    });
    return outcome ? std::move(*outcome) : closed_error();
}

void EngineWindow::eval_detached(const std::string& script) {
    if (ui_.is_current()) {
        if (is_open()) eval_detached_now(script);
        return;
    }
    (void)ui_.post([self = shared_from_this(), script] {
        if (self->is_open()) self->eval_detached_now(script);
    });
}

Status EngineWindow::request_close(CloseWay way) {
    return run([this, way] { return request_close_now(way); });
}

Status EngineWindow::reload() {
    return run([this] { return reload_now(); });
}

Status EngineWindow::reload_now() {
    return Window::reload();
}

Status EngineWindow::request_close_now(CloseWay way) {
    return Window::request_close(way);
}

Result<std::size_t> EngineWindow::ask(const Question& question) {
    using R = Result<std::size_t>;
    // The answer comes from the event loop: waiting for it there would never end.
    if (ui_.is_current()) return R::failure("a question cannot wait on the event loop");
    auto answer = std::make_shared<R>(R::failure("no answer"));
    auto outcome = ui_.invoke_async([this, question, answer](Completion done) {
        if (!is_open()) return done(closed_error());
        start_ask(question, [answer, done = std::move(done)](R chosen) {
            Status status = chosen.ok() ? Status::success() : Status::failure(chosen.error());
            *answer = std::move(chosen);
            done(std::move(status));
        });
    });
    const Status asked = outcome ? std::move(*outcome) : closed_error();
    if (!asked) return R::failure(asked.error());
    return *answer;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): an engine's override keeps the completion
void EngineWindow::start_eval(const std::string&, Completion done) {
    done(no_page());
}

void EngineWindow::eval_detached_now(const std::string&) {}

Status EngineWindow::emit_now(const std::string&, const std::string&) {
    return no_page();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): an engine's override keeps the answer
void EngineWindow::start_ask(const Question& question, Answer answered) {
    answered(Window::ask(question));
}

}  // namespace zaltor::shell
