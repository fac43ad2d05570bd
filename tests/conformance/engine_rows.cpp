#include "conformance/engine_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace zaltor::conformance {

using nlohmann::json;

const std::string text_unit = std::string("a\u00e9\u20ac\U0001F600") + '\0';

shell::CommandReply answer_command(const std::string& command, const json& args) {
    if (command == "echo") return shell::CommandReply::success(args);
    if (command == "text") {
        std::string value;
        for (int i = 0; i < args.value("times", 0); ++i) value += text_unit;
        return shell::CommandReply::success(value);
    }
    return shell::CommandReply::failure("command " + command + " not found");
}

namespace {

using Lines = std::vector<std::string>;

const json refused = {{"ok", false}, {"error", "not allowed"}};

bool holds(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The window `label`, which must exist.
shell::WindowHandle window(Driver& d, const std::string& label) {
    shell::WindowHandle handle = d.app().get_window(label);
    EXPECT_TRUE(handle) << "no window " << label;
    return handle;
}

// Every operation on a window the shell has closed fails with the closed error and reaches no
// engine; the label is free again.
void closed_window(Driver& d) {
    ASSERT_TRUE(d.open_window("other", localhost));
    ASSERT_TRUE(d.page_loaded("other"));
    shell::WindowHandle other = window(d, "other");
    ASSERT_TRUE(other);
    // The shell's own close, from another thread, asks nobody: the window is simply gone.
    Status closed = Status::failure("not run");
    d.elsewhere([&] { closed = other->close(); });
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_TRUE(d.wait_until([&] { return holds(d.window_events(), "other destroyed"); }));
    EXPECT_EQ(d.window_events(), Lines{"other destroyed"});
    EXPECT_EQ(d.app().get_window("other"), nullptr);

    const std::string error = "window other is closed";
    d.elsewhere([&] {
        struct Operation {
            const char* name;
            std::function<Status()> run;
        };
        const Operation operations[] = {
            {"show", [&] { return other->show(); }},
            {"close", [&] { return other->close(); }},
            {"set_focus", [&] { return other->set_focus(); }},
            {"bring_to_front", [&] { return other->bring_to_front(); }},
            {"set_title", [&] { return other->set_title("x"); }},
            {"eval", [&] { return other->eval("1"); }},
            {"emit", [&] { return other->emit("e", "p"); }},
            {"request_close", [&] { return other->request_close(shell::CloseWay::window); }},
            {"reload", [&] { return other->reload(); }},
            {"ask",
             [&] {
                 auto answer = other->ask({"t", "m", "", {"A", "B"}});
                 return answer ? Status::success() : Status::failure(answer.error());
             }},
        };
        for (const Operation& operation : operations) {
            const Status outcome = operation.run();
            ASSERT_FALSE(outcome) << operation.name;
            EXPECT_EQ(outcome.error(), error) << operation.name;
        }
        EXPECT_EQ(other->place(), std::nullopt);
        other->eval_detached("1");  // nothing, and no waiting
    });
    EXPECT_EQ(d.window_events(), Lines{"other destroyed"});
    ASSERT_TRUE(d.open_window("other", localhost));
    EXPECT_TRUE(d.page_loaded("other"));
}

// Window operations from another thread and from the UI thread itself run on the UI thread
// (which keeps running while a caller there waits for the page), in the order they were given.
void hand_off(Driver& d) {
    shell::WindowHandle main = window(d, "main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(d.page_loaded("main"));
    ASSERT_TRUE(d.listen("main", "tick"));
    struct Where {
        const char* name;
        void (Driver::*run)(std::function<void()>);
    };
    const Where places[] = {{"another thread", &Driver::elsewhere},
                            {"the UI thread", &Driver::on_ui_thread}};
    int tick = 0;
    for (const Where& where : places) {
        Status titled = Status::failure("not run");
        Status evaluated = Status::failure("not run");
        Status emitted = Status::failure("not run");
        const std::string payload = std::to_string(++tick);
        (d.*where.run)([&] {
            titled = main->set_title("main");
            evaluated = main->eval("1 + 1");
            emitted = main->emit("tick", payload);
        });
        EXPECT_TRUE(titled) << where.name << ": " << titled.error();
        EXPECT_TRUE(evaluated) << where.name << ": " << evaluated.error();
        EXPECT_TRUE(emitted) << where.name << ": " << emitted.error();
    }
    EXPECT_TRUE(d.wait_until([&] { return d.heard("main", "tick").size() >= 2; }));
    EXPECT_EQ(d.heard("main", "tick"), (Lines{"1", "2"}));
    EXPECT_EQ(d.engine_complaints(), Lines{});
}

// A caller waiting on a task that the UI thread's loop drops unrun is released with the closed
// error instead of waiting for ever.
void dropped_task(Driver& d) {
    const Status shown = d.call_dropped("main", [](shell::Window& w) { return w.show(); });
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "window main is closed");
}

// eval says whether the page accepted the script: a script that throws, or does not parse, is
// a failure.
void eval_outcome(Driver& d) {
    shell::WindowHandle main = window(d, "main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(d.page_loaded("main"));
    struct Case {
        const char* script;
        bool throws;
    };
    const Case cases[] = {
        {"window.evaluated = 1 + 1", false},
        {"throw new Error('thrown by the page')", true},
        {"window.evaluated = 2 // a trailing comment", false},
        {"this is not a script (", true},
    };
    for (const Case& c : cases) {
        d.scripts_throw(c.throws);
        Status outcome = Status::failure("not run");
        d.elsewhere([&] { outcome = main->eval(c.script); });
        EXPECT_EQ(static_cast<bool>(outcome), !c.throws) << c.script;
        if (!outcome) {
            EXPECT_FALSE(outcome.error().empty()) << c.script;
        }
    }
}

// Events sent before the page listens, even before it has loaded, wait and reach its first
// listener in the order they were sent, before anything sent later.
void events_before_listener(Driver& d) {
    ASSERT_TRUE(d.open_window("late", localhost));
    shell::WindowHandle late = window(d, "late");
    ASSERT_TRUE(late);
    d.elsewhere([&] {
        for (const char* payload : {"0", "1", "2"}) EXPECT_TRUE(late->emit("early", payload));
        EXPECT_TRUE(late->emit("sync", "sent"));
    });
    ASSERT_TRUE(d.page_loaded("late"));
    // Once "sync" is heard, the page holds the earlier events, with nobody listening to them.
    ASSERT_TRUE(d.listen("late", "sync"));
    ASSERT_TRUE(d.wait_until([&] { return d.heard("late", "sync") == Lines{"sent"}; }));
    ASSERT_TRUE(d.listen("late", "early"));
    d.elsewhere([&] { EXPECT_TRUE(late->emit("early", "after")); });
    EXPECT_TRUE(d.wait_until([&] { return d.heard("late", "early").size() >= 4; }));
    EXPECT_EQ(d.heard("late", "early"), (Lines{"0", "1", "2", "after"}));
}

// What the old document held goes with it: the new document hears only what is sent to it,
// from the moment it replaced the old one.
void events_after_new_document(Driver& d) {
    shell::WindowHandle main = window(d, "main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(d.page_loaded("main"));
    ASSERT_TRUE(d.listen("main", "sync"));
    d.elsewhere([&] {
        EXPECT_TRUE(main->emit("early", "old document"));
        EXPECT_TRUE(main->emit("sync", "first"));
    });
    ASSERT_TRUE(d.wait_until([&] { return d.heard("main", "sync") == Lines{"first"}; }));
    ASSERT_TRUE(d.new_document(
        "main", [&] { d.elsewhere([&] { EXPECT_TRUE(main->emit("sync", "while loading")); }); }));
    EXPECT_EQ(d.heard("main", "sync"), Lines{});
    ASSERT_TRUE(d.listen("main", "early"));
    ASSERT_TRUE(d.listen("main", "sync"));
    d.elsewhere([&] { EXPECT_TRUE(main->emit("sync", "second")); });
    const Lines want = {"while loading", "second"};
    EXPECT_TRUE(d.wait_until([&] { return d.heard("main", "sync") == want; }));
    EXPECT_EQ(d.heard("main", "sync"), want);
    EXPECT_EQ(d.heard("main", "early"), Lines{});
}

// String values reach the page exactly as the handler gave them, small or in several pieces,
// with NUL, accents and characters outside the basic plane cut anywhere.
void reply_in_pieces(Driver& d) {
    ASSERT_TRUE(d.page_loaded("main"));
    const int in_pieces = static_cast<int>(d.bytes_in_pieces() / text_unit.size()) + 1;
    for (int times : {0, 1, 1000, in_pieces}) {
        const json got = d.page_call({}, {.command = "text", .args = {{"times", times}}});
        std::string want;
        for (int i = 0; i < times; ++i) want += text_unit;
        ASSERT_TRUE(got.is_object()) << times << " times: " << got.dump();
        EXPECT_EQ(got.value("ok", false), true) << times << " times: " << got.dump().substr(0, 200);
        EXPECT_TRUE(got.contains("value") && got["value"] == want) << times << " times";
    }
}

// Only the top-level document of the main window on localhost reaches the command handler;
// another window or host gets the not-allowed error, and a post without the bridge's key
// gets no answer at all.
void origin_rule(Driver& d) {
    ASSERT_TRUE(d.page_loaded("main"));
    ASSERT_TRUE(d.open_window("other", localhost));
    ASSERT_TRUE(d.page_loaded("other"));
    struct Case {
        const char* name;
        Caller caller;
        PageCall call;
        json outcome;
    };
    const Case cases[] = {
        {"main window, localhost",
         {},
         {.command = "echo", .args = {{"from", "top"}}},
         {{"ok", true}, {"value", {{"from", "top"}}}}},
        {"main window, localhost, unknown command",
         {},
         {.command = "missing"},
         {{"ok", false}, {"error", "command missing not found"}}},
        {"main window, localhost, without the key",
         {},
         {.command = "echo", .args = {{"from", "forged"}}, .keyless = true},
         nullptr},
        {"another window, localhost", {.window = "other"}, {.command = "echo"}, refused},
        {"another window, localhost, unknown command",
         {.window = "other"},
         {.command = "missing"},
         refused},
        {"another window, localhost, without the key",
         {.window = "other"},
         {.command = "echo", .keyless = true},
         nullptr},
        {"main window, 127.0.0.1", {.host = loopback_address}, {.command = "echo"}, refused},
        {"main window, 127.0.0.1, unknown command",
         {.host = loopback_address},
         {.command = "missing"},
         refused},
        {"main window, 127.0.0.1, without the key",
         {.host = loopback_address},
         {.command = "echo", .keyless = true},
         nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.page_call(c.caller, c.call), c.outcome) << c.name;
    }
    EXPECT_EQ(d.commands_handled(), (Lines{R"(echo {"from":"top"})", "missing {}"}));
}

// A sub-frame of the allowed page, written to the native channel with a key of its own
// making, reaches nothing and gets no answer.
void frame_post(Driver& d) {
    ASSERT_TRUE(d.page_loaded("main"));
    const json got = d.page_call({.frame = true}, {.command = "echo", .keyless = true});
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(d.commands_handled(), Lines{});
}

// A sub-frame's own bridge holds no key: its invoke is refused with the not-allowed error.
void frame_invoke(Driver& d) {
    ASSERT_TRUE(d.page_loaded("main"));
    EXPECT_EQ(d.page_call({.frame = true}, {.command = "echo"}), refused);
    EXPECT_EQ(d.commands_handled(), Lines{});
}

// Nothing a page asks to open in a new window opens inside the shell; the addresses the
// external-open rule admits go to the desktop's handler, once each, the others nowhere.
void new_window_requests(Driver& d) {
    ASSERT_TRUE(d.page_loaded("main"));
    struct Case {
        const char* uri;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/page", true},
        {"http://example.com/", true},
        {"mailto:someone@example.com", true},
        {"tel:0123456789", true},
        {"file:///C:/Windows/notepad.exe", false},
        {"javascript:void(0)", false},
        {"zaltor://localhost/other.html", false},
        {"ftp://example.com/file", false},
        {"https://", false},
    };
    Lines expected;
    for (const Case& c : cases) {
        EXPECT_TRUE(d.ask_new_window("main", c.uri)) << c.uri;
        if (c.opened) expected.emplace_back(c.uri);
    }
    EXPECT_TRUE(d.wait_until([&] { return d.opened_externally().size() >= expected.size(); }));
    EXPECT_EQ(d.opened_externally(), expected);
}

// A question is answered by the button the user presses; a window closed under it fails the
// question with the closed error.
void ask_dialog(Driver& d) {
    ASSERT_TRUE(d.open_window("asked", localhost));
    ASSERT_TRUE(d.page_loaded("asked"));
    const shell::Question question{.title = "Zaltor Essential",
                                   .message = "Le serveur s'est arrêté (code 1).",
                                   .detail = "Redémarrez-le, ou quittez l'application.",
                                   .choices = {"Redémarrer", "Quitter"}};
    using Kind = UserAnswer::Kind;
    struct Case {
        UserAnswer user;
        std::optional<std::size_t> choice;  // nothing: the question fails
    };
    const Case cases[] = {
        {{Kind::press, 1}, 1},
        {{Kind::press, 0}, 0},
        {{Kind::close_window, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<std::size_t> answer = d.ask("asked", question, c.user);
        if (c.choice) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer.value(), *c.choice);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), "window asked is closed");
        }
    }
    EXPECT_EQ(d.app().get_window("asked"), nullptr);
}

// An engine that cannot start ends the shell's run with a failure that says why, instead of
// a loop that waits for ever.
void engine_fails_to_start(Driver& d) {
    const Status ran = d.run_with_failing_engine();
    ASSERT_FALSE(ran);
    EXPECT_FALSE(ran.error().empty());
}

// The page's process ends under a window: the handler hears page_gone, scripts fail at once,
// an event sent meanwhile waits for the page loaded again, and a reload brings it back.
void page_process_ends(Driver& d) {
    shell::WindowHandle main = window(d, "main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(d.page_loaded("main"));
    ASSERT_TRUE(d.end_page_process("main"));
    EXPECT_TRUE(d.wait_until([&] { return holds(d.window_events(), "main page_gone"); }));
    EXPECT_EQ(d.window_events(), Lines{"main page_gone"});
    d.elsewhere([&] {
        const Status refused = main->eval("1");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), shell::page_gone_error);
        EXPECT_TRUE(main->emit("after-reload", "kept"));
        EXPECT_TRUE(main->reload());
    });
    ASSERT_TRUE(d.page_loaded("main"));
    ASSERT_TRUE(d.listen("main", "after-reload"));
    EXPECT_TRUE(d.wait_until([&] { return !d.heard("main", "after-reload").empty(); }));
    EXPECT_EQ(d.heard("main", "after-reload"), Lines{"kept"});
}

}  // namespace

const std::vector<Row>& engine_rows() {
    static const std::vector<Row> rows = {
        {.name = "ClosedWindowRefusesEveryOperation",
         .checks =
             "the shell's own close from another thread asks nobody; then every operation fails "
             "with \"window <label> is closed\" and the label is free again",
         .steps = closed_window},
        {.name = "OperationsFromAnyThreadRunOnTheUiThreadInOrder",
         .checks =
             "title, eval and emit from another thread and from the UI thread succeed, events "
             "arrive in order, the engine sees every call on its UI thread",
         .steps = hand_off},
        {.name = "ATaskTheLoopDropsReleasesItsCaller",
         .checks = "a caller whose task the loop drops unrun gets \"window <label> is closed\"",
         .needs = {Ability::dropped_task},
         .steps = dropped_task},
        {.name = "EvalSaysWhetherThePageAcceptedTheScript",
         .checks = "a script that runs succeeds; one that throws or does not parse fails",
         .steps = eval_outcome},
        {.name = "EventsBeforeAListenerWaitForIt",
         .checks =
             "events sent before the page loaded and listened reach its first listener in order",
         .steps = events_before_listener},
        {.name = "ANewDocumentHearsOnlyWhatIsSentToIt",
         .checks =
             "an event the old document kept does not reach the new one; one sent while the new "
             "one loads does",
         .steps = events_after_new_document},
        {.name = "AReplyInPiecesArrivesWhole",
         .checks = "string values of 0, 1, 1000 units and one of several pieces arrive exactly",
         .steps = reply_in_pieces},
        {.name = "OnlyTheMainWindowOnLocalhostReachesTheHandler",
         .checks =
             "main window on localhost answered; another window and 127.0.0.1 refused; a post "
             "without the key unanswered; the handler sees only the allowed calls",
         .steps = origin_rule},
        {.name = "AFramesPostReachesNothing",
         .checks = "a sub-frame's post to the native channel gets no answer and reaches no handler",
         .steps = frame_post},
        {.name = "AFramesInvokeIsRefused",
         .checks = "a sub-frame's window.zaltor.invoke is rejected with \"not allowed\"",
         .needs = {Ability::page_script},
         .steps = frame_invoke},
        {.name = "NewWindowRequestsOpenNothingInsideTheShell",
         .checks =
             "no new-window request opens a window; admitted addresses go to the desktop once",
         .steps = new_window_requests},
        {.name = "AQuestionIsAnsweredByTheButtonPressed",
         .checks = "the ask dialog answered with either button; a window closed under it fails it",
         .steps = ask_dialog},
        {.name = "AnEngineThatCannotStartEndsTheRunWithTheReason",
         .checks = "the shell's run on an engine that cannot start returns a failure with a reason",
         .with_shell = false,
         .steps = engine_fails_to_start},
        {.name = "AnEndedPageProcessIsReportedAndAReloadBringsThePageBack",
         .checks =
             "page_gone reaches the handler, eval fails at once, an event waits for the reload",
         .needs = {Ability::page_crash},
         .steps = page_process_ends},
    };
    return rows;
}

std::string skip_reason(const Row& row, const Driver& driver) {
    for (Ability ability : row.needs) {
        std::string why = driver.lacks(ability);
        if (!why.empty()) return why;
    }
    return {};
}

}  // namespace zaltor::conformance
