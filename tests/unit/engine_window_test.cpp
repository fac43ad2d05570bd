// The window rules, checked once with a fake platform: a UI thread of its own that runs queued
// tasks, and a window whose primitives record the thread they ran on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/window/engine_window.h"
#include "support/fake_ui_loop.h"

namespace zaltor {
namespace {

using shell::Completion;
using testing::FakeUiLoop;

// An engine window whose primitives record where they ran. Its state is the UI thread's.
class RecordingWindow final : public shell::EngineWindow {
  public:
    explicit RecordingWindow(FakeUiLoop& loop)
        : EngineWindow("w", shell::UiThread(loop.primitives())) {}

    bool open = true;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    // eval: kept until answer_eval or destroy; ask: answered at once with `answer`.
    Completion pending_eval;
    Result<std::size_t> answer = Result<std::size_t>::success(1);

    // UI thread: the platform destroys the window; a kept completion goes with it.
    void destroy() {
        open = false;
        pending_eval = nullptr;
    }

  private:
    Status record(std::string call) {
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
        return Status::success();
    }
    bool is_open() const override { return open; }
    Status show_now() override { return record("show"); }
    Status close_now() override { return record("close"); }
    Status set_focus_now() override { return record("focus"); }
    Status bring_to_front_now() override {
        (void)record("front");
        return Status::failure("window not visible");
    }
    Status set_title_now(const std::string& title) override { return record("title:" + title); }
    std::optional<shell::WindowPlace> place_now() override {
        (void)record("place");
        return shell::WindowPlace{{1, 2, 3, 4}, true};
    }
    void start_eval(const std::string& script, Completion done) override {
        (void)record("eval:" + script);
        pending_eval = std::move(done);
    }
    void eval_detached_now(const std::string& script) override {
        (void)record("detached:" + script);
    }
    Status emit_now(const std::string& event, const std::string&) override {
        return record("emit:" + event);
    }
    void start_ask(const shell::Question& question, Answer answered) override {
        (void)record("ask:" + question.title);
        answered(answer);
    }
};

class EngineWindowThreadsTest : public ::testing::Test {
  protected:
    FakeUiLoop loop_;
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>(loop_);

    // What the window recorded, read on the UI thread.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        loop_.run([&] { out = window_->calls; });
        return out;
    }
};

TEST_F(EngineWindowThreadsTest, FromAnotherThreadEachOperationRunsOnTheUiThreadWithItsOutcome) {
    EXPECT_TRUE(window_->show().ok());
    EXPECT_TRUE(window_->set_focus().ok());
    EXPECT_TRUE(window_->set_title("R\u00e9glages").ok());
    EXPECT_EQ(window_->bring_to_front().error(), "window not visible");
    EXPECT_TRUE(window_->emit("tick", "{}").ok());
    auto place = window_->place();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->frame.width, 3);
    EXPECT_TRUE(place->maximized);
    auto asked = window_->ask({"Quitter", "m", "d", {"Non", "Oui"}});
    ASSERT_TRUE(asked.ok()) << asked.error();
    EXPECT_EQ(asked.value(), 1u);
    EXPECT_TRUE(window_->close().ok());

    std::vector<std::thread::id> threads;
    loop_.run([&] { threads = window_->threads; });
    EXPECT_EQ(calls(), (std::vector<std::string>{"show", "focus", "title:R\u00e9glages", "front",
                                                 "emit:tick", "place", "ask:Quitter", "close"}));
    for (auto id : threads) EXPECT_EQ(id, loop_.id());
}

TEST_F(EngineWindowThreadsTest, EvalWaitsForTheCompletionThatArrivesLater) {
    auto eval = std::async(std::launch::async, [&] { return window_->eval("go()"); });
    // The completion is given later, from another task on the UI thread.
    Completion done;
    while (!done) loop_.run([&] { done = std::move(window_->pending_eval); });
    loop_.run([&] { done(Status::failure("SyntaxError")); });
    EXPECT_EQ(eval.get().error(), "SyntaxError");
}

TEST_F(EngineWindowThreadsTest, OnTheUiThreadOperationsRunInlineAndEvalKeepsTheLoopTurning) {
    Status shown = Status::failure("not run");
    Status evaluated = Status::failure("not run");
    Result<std::size_t> asked = Result<std::size_t>::success(0);
    std::vector<std::string> calls_at_return;
    auto ui = shell::UiThread(loop_.primitives());
    loop_.run([&] {
        shown = window_->show();
        calls_at_return = window_->calls;  // ran before show returned, nothing queued
        window_->eval_detached("d()");
        // The page answers from a task queued behind this one: the wait runs it.
        ASSERT_TRUE(ui.post([this] { window_->pending_eval(Status::success()); }));
        evaluated = window_->eval("e()");
        asked = window_->ask({"t", "m", "d", {"ok"}});
    });
    EXPECT_TRUE(shown.ok());
    EXPECT_EQ(calls_at_return, std::vector<std::string>{"show"});
    EXPECT_TRUE(evaluated.ok()) << evaluated.error();
    EXPECT_EQ(asked.error(), "a question cannot wait on the event loop");
    EXPECT_EQ(calls(), (std::vector<std::string>{"show", "detached:d()", "eval:e()"}));
}

TEST_F(EngineWindowThreadsTest, AClosedWindowRefusesEveryOperationWithoutRunningAPrimitive) {
    loop_.run([&] { window_->open = false; });
    const std::string closed = "window w is closed";
    EXPECT_EQ(window_->show().error(), closed);
    EXPECT_EQ(window_->close().error(), closed);
    EXPECT_EQ(window_->set_focus().error(), closed);
    EXPECT_EQ(window_->bring_to_front().error(), closed);
    EXPECT_EQ(window_->set_title("t").error(), closed);
    EXPECT_EQ(window_->eval("e()").error(), closed);
    EXPECT_EQ(window_->emit("e", "").error(), closed);
    EXPECT_EQ(window_->ask({"t", "m", "d", {"ok"}}).error(), closed);
    EXPECT_FALSE(window_->place());
    window_->eval_detached("d()");
    EXPECT_TRUE(calls().empty());
}

TEST_F(EngineWindowThreadsTest, ACallWaitingWhenTheWindowGoesIsReleasedWithTheClosedError) {
    // The window is destroyed while eval waits for the page: its completion is dropped.
    auto eval = std::async(std::launch::async, [&] { return window_->eval("slow()"); });
    bool started = false;
    while (!started) loop_.run([&] { started = static_cast<bool>(window_->pending_eval); });
    loop_.run([&] { window_->destroy(); });
    EXPECT_EQ(eval.get().error(), "window w is closed");
}

TEST_F(EngineWindowThreadsTest, ATaskThePlatformDropsReleasesTheCallerWithTheClosedError) {
    // Queued behind a task that holds the UI thread, then discarded with the window's queue.
    std::promise<void> holding, release;
    auto held = release.get_future().share();
    ASSERT_TRUE(shell::UiThread(loop_.primitives()).post([&holding, held] {
        holding.set_value();
        held.wait();
    }));
    holding.get_future().wait();
    auto shown = std::async(std::launch::async, [&] { return window_->show(); });
    loop_.discard_when_queued(1);
    EXPECT_EQ(shown.get().error(), "window w is closed");
    release.set_value();

    loop_.refuse_posts();
    EXPECT_EQ(window_->set_title("t").error(), "window w is closed");
    window_->eval_detached("d()");  // nothing to run it, nothing to wait for
}

}  // namespace
}  // namespace zaltor
