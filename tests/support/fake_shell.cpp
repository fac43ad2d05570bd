/*
 * Stands in for the shell's windows and application in tests. A request that acts on a window is
 * logged before its outcome is decided, so failed requests appear in the log too. Tests set
 * failure texts and answers beforehand and read the log afterwards. The mutex covers the log and
 * the taking of answers but not the failure settings, so those must be in place before another
 * thread calls in.
 */
#include "support/fake_shell.h"

namespace zaltor::testing {

void FakeWindow::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

Status FakeWindow::show() {
    record("show");
    if (!fail_show.empty()) return Status::failure(fail_show);
    return Status::success();
}

Status FakeWindow::close() {
    record("close");
    return Status::success();
}

Status FakeWindow::set_focus() {
    record("focus");
    return Status::success();
}

Status FakeWindow::bring_to_front() {
    record("front");
    if (!fail_front.empty()) return Status::failure(fail_front);
    return Status::success();
}

Status FakeWindow::set_title(const std::string& title) {
    record("title:" + title);
    if (!fail_title.empty()) return Status::failure(fail_title);
    return Status::success();
}

Status FakeWindow::eval(const std::string& script) {
    record("eval:" + script);
    if (fail_eval.empty()) return Status::success();
    // Built before the countdown, which may empty the text. With fail_eval_times at 2, the first
    // call fails and leaves 1, the second fails and clears the text, and the third succeeds; at 0
    // the calls fail until the test empties the text.
    Status failed = Status::failure(fail_eval);
    if (fail_eval_times > 0 && --fail_eval_times == 0) fail_eval.clear();
    return failed;
}

void FakeWindow::eval_detached(const std::string& script) {
    record("eval_detached:" + script);
}

Status FakeWindow::emit(const std::string& event, const std::string& payload) {
    record("emit:" + event + ":" + payload);
    return Status::success();
}

Status FakeWindow::reload() {
    record("reload");
    return Status::success();
}

Status FakeWindow::request_close(shell::CloseWay way) {
    // Indexed by the numeric value of the CloseWay, so this order must match the enumerators:
    // value 1 logs "request_close:quit".
    static const char* const names[] = {"window", "quit", "relaunch"};
    record(std::string("request_close:") + names[static_cast<int>(way)]);
    if (!page_can_be_asked) return Status::failure("no page to ask");
    return Status::success();
}

Result<std::size_t> FakeWindow::ask(const shell::Question& question) {
    std::string call =
        "ask:" + question.title + "|" + question.message + "|" + question.detail + "|";
    for (std::size_t i = 0; i < question.choices.size(); ++i) {
        call += (i ? "," : "") + question.choices[i];
    }
    record(std::move(call));
    // Called with the mutex free, so the callback may read calls(), which already holds this
    // question, or add an answer for it.
    if (on_ask) on_ask();
    std::lock_guard lock(mutex_);
    if (answers.empty()) return Result<std::size_t>::failure("no answer");
    const std::size_t answer = answers.front();
    answers.erase(answers.begin());
    // A dismissal is used up like an answer: with {dismissed, 1} the first question fails and the
    // second yields 1.
    if (answer == dismissed) return Result<std::size_t>::failure("dismissed");
    return Result<std::size_t>::success(answer);
}

std::vector<std::string> FakeWindow::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeWindow::events() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) {
        if (c.rfind("emit:", 0) == 0) out.push_back(c.substr(5));
    }
    return out;
}

FakeApp::FakeApp() {
    windows_["main"] = std::make_shared<FakeWindow>("main");
}

Result<shell::WindowHandle> FakeApp::create_window(const shell::WindowOptions& options) {
    std::lock_guard lock(mutex_);
    created.push_back(options);
    if (!fail_create.empty()) return Result<shell::WindowHandle>::failure(fail_create);
    auto w = std::make_shared<FakeWindow>(options.label);
    // A repeated label replaces the map entry; shared pointers already held keep the earlier
    // window alive.
    windows_[options.label] = w;
    return Result<shell::WindowHandle>::success(w);
}

shell::WindowHandle FakeApp::get_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<FakeWindow> FakeApp::window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

Status FakeApp::relaunch_self() {
    ++relaunches;
    return Status::success();
}

void FakeApp::exit(int code) {
    // Throwing keeps the [[noreturn]] promise without ending the test process.
    throw ExitCalled{code};
}

}  // namespace zaltor::testing
