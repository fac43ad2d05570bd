// What both engines' App takes from ShellApp: windows by label, built on the UI thread, and the
// process's life from the parts' services.
#include "platform/window/shell_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/window/close_request.h"
#include "support/fake_ui_loop.h"

namespace zaltor {
namespace {

using testing::FakeUiLoop;

// Every operation succeeds without doing anything, so what the tests observe comes from the app's
// own bookkeeping of windows. The label is fixed at construction, and label() returns a reference
// that lives only as long as the window.
class PlainWindow final : public shell::Window {
  public:
    explicit PlainWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    Status show() override { return Status::success(); }
    Status close() override { return Status::success(); }
    Status set_focus() override { return Status::success(); }
    Status bring_to_front() override { return Status::success(); }
    Status set_title(const std::string&) override { return Status::success(); }
    Status eval(const std::string&) override { return Status::success(); }
    void eval_detached(const std::string&) override {}
    Status emit(const std::string&, const std::string&) override { return Status::success(); }

  private:
    const std::string label_;
};

// An engine whose windows are plain ones; a title of "fail" makes the build fail.
class TestApp final : public shell::ShellApp {
  public:
    // The tests declare the loop before the app, so it is destroyed after it.
    TestApp(shell::ShellParts parts, FakeUiLoop& loop)
        : ShellApp(std::move(parts)), ui_(loop.primitives()) {}
    // Runs the task at once on the calling thread, so it has finished when this returns.
    void run_command(std::function<void()> task) override { task(); }

    // One entry for each call of build_window, failed ones included. It has no lock and relies on
    // builds running one after the other on the UI thread.
    std::vector<std::thread::id> built_on;

  private:
    const shell::UiThread& ui_thread() const override { return ui_; }
    // The thread is recorded before the title is looked at. The failure text "no display" is what
    // create_window is expected to hand back unchanged.
    Result<shell::WindowHandle> build_window(const shell::WindowOptions& options) override {
        built_on.push_back(std::this_thread::get_id());
        if (options.title == "fail") return Result<shell::WindowHandle>::failure("no display");
        return Result<shell::WindowHandle>::success(std::make_shared<PlainWindow>(options.label));
    }
    const shell::UiThread ui_;
};

shell::WindowOptions options(const std::string& label, const std::string& title = "") {
    shell::WindowOptions o;
    o.label = label;
    o.title = title;
    return o;
}

TEST(ShellAppThreads, WindowsAreBuiltOnTheUiThreadAndKeepTheirLabelUntilForgotten) {
    FakeUiLoop loop;
    TestApp app({}, loop);
    auto main = app.create_window(options("main"));
    ASSERT_TRUE(main.ok()) << main.error();
    EXPECT_EQ(app.get_window("main"), main.value());
    // Comparing the whole vector checks two things: one build took place, and it ran on the loop's
    // thread.
    EXPECT_EQ(app.built_on, std::vector<std::thread::id>{loop.id()});

    struct Case {
        shell::WindowOptions options;
        const char* error;
    };
    // The rows depend on the window made above: "main" is refused because that one is still
    // registered. The last row has a free label and fails only inside build_window.
    const Case refused[] = {
        {options(""), "a window needs a label"},
        {options("main"), "a window labelled main already exists"},
        {options("splashscreen", "fail"), "no display"},
    };
    for (const Case& c : refused) {
        auto made = app.create_window(c.options);
        ASSERT_FALSE(made.ok()) << c.options.label;
        EXPECT_EQ(made.error(), c.error);
    }
    EXPECT_EQ(app.get_window("splashscreen"), nullptr);  // a failed build registers nothing

    // A window of another label under the same name is not forgotten for it.
    loop.run([&] { app.forget(PlainWindow("main")); });
    // The temporary had the same label but was another object, so forgetting must go by the
    // window's identity; going by label alone would drop the live window here.
    EXPECT_EQ(app.get_window("main"), main.value());
    // The local result still holds a handle, so the window outlives its removal from the app and
    // the reference passed stays valid throughout the call.
    loop.run([&] { app.forget(*main.value()); });
    EXPECT_EQ(app.get_window("main"), nullptr);
    EXPECT_TRUE(app.create_window(options("main")).ok());
}

// Eight threads ask for "main" at once. Checking the label and registering the window must act as
// one step, or two callers could both find it free. The counter is atomic because the callers
// increment it from their own threads.
TEST(ShellAppThreads, OfConcurrentCreationsUnderOneLabelExactlyOneSucceeds) {
    FakeUiLoop loop;
    TestApp app({}, loop);
    std::atomic<int> made{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            if (app.create_window(options("main")).ok()) ++made;
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(made.load(), 1);
}

TEST(ShellApp, RelaunchAndExitAreTheProcessServicesOfTheParts) {
    struct Exited {
        int code;
    };
    FakeUiLoop loop;
    int relaunched = 0;
    shell::ShellParts parts;
    parts.process.relaunch = [&relaunched] {
        ++relaunched;
        return Status::failure("spawn refused");
    };
    // Throwing takes the place of ending the process: control leaves app.exit as it would for
    // good, and the test can still read the code. If exit returned normally, ADD_FAILURE would
    // report it.
    parts.process.exit = [](int code) { throw Exited{code}; };
    TestApp app(std::move(parts), loop);
    const Status relaunch = app.relaunch_self();
    EXPECT_EQ(relaunched, 1);
    EXPECT_EQ(relaunch.error(), "spawn refused");
    try {
        app.exit(7);
        ADD_FAILURE() << "exit returned";
    } catch (const Exited& exited) {
        EXPECT_EQ(exited.code, 7);
    }
    // With no relaunch service in the parts, the app answers with an error of its own instead of
    // calling an empty function.
    EXPECT_EQ(TestApp({}, loop).relaunch_self().error(), "this shell cannot relaunch");
}

// The shell's handler hears each close with its way; a close raised while it runs (the handler
// closing the window itself) is left to the one being handled, and the next one is heard.
TEST(CloseRequest, TheHandlerHearsTheWayAndACloseRaisedMeanwhileIsLeftToIt) {
    FakeUiLoop loop;
    shell::CloseRequest request;
    std::vector<shell::CloseWay> heard;
    std::vector<bool> raised_inside;
    shell::ShellParts parts;
    // The handler has to be in the parts before the app is built from them, so it reaches the app
    // through this pointer, which must be set before the first raise.
    TestApp* host = nullptr;
    parts.window_events = [&](shell::App&, shell::Window& window, const shell::WindowEvent& e) {
        // A failed ASSERT here leaves only the handler, not the test.
        ASSERT_EQ(e.kind, shell::WindowEventKind::close_requested);
        heard.push_back(e.way);
        EXPECT_TRUE(request.handling());
        // This nested raise returns false and does not call the handler again; otherwise it would
        // recurse without end. Two outer raises therefore leave two entries in each vector, not
        // more.
        raised_inside.push_back(request.raise(*host, window, shell::CloseWay::window));
    };
    TestApp app(std::move(parts), loop);
    host = &app;
    PlainWindow window("main");
    EXPECT_TRUE(request.raise(app, window, shell::CloseWay::quit));
    // The handling mark must be cleared once the handler returns, or the relaunch close below
    // would be taken for a nested one and go unheard.
    EXPECT_FALSE(request.handling());
    EXPECT_TRUE(request.raise(app, window, shell::CloseWay::relaunch));
    EXPECT_EQ(heard,
              (std::vector<shell::CloseWay>{shell::CloseWay::quit, shell::CloseWay::relaunch}));
    EXPECT_EQ(raised_inside, (std::vector<bool>{false, false}));

    // Without a handler nothing is heard, and the caller may close.
    TestApp silent({}, loop);
    EXPECT_TRUE(shell::CloseRequest().raise(silent, window, shell::CloseWay::window));
}

}  // namespace
}  // namespace zaltor
