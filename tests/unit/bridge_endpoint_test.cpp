#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge/bridge_endpoint.h"
#include "platform/bridge/command_thread.h"
#include "platform/random.h"

namespace {

using namespace zaltor;
using bridge::BridgeEndpoint;
using bridge::SameTripAnswer;
using nlohmann::json;

// The operating system's own source, as the shells give it.
const bridge::RandomBytes test_random = platform::secure_random_bytes;

// The UI thread of these tests: the test's own thread, which runs the posted tasks when told.
class FakeUi {
  public:
    FakeUi()
        : thread_({.post =
                       [this](std::function<void()> task) {
                           std::lock_guard lock(mutex_);
                           tasks_.push_back(std::move(task));
                           posted_.notify_all();
                           return true;
                       },
                   .is_current = [] { return true; },
                   .run_once = {}}) {}

    const shell::UiThread& thread() const { return thread_; }

    // Runs the tasks posted so far (and those they post).
    void run_all() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    // Runs tasks until `done` holds, waiting for posts from other threads meanwhile.
    bool run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            run_all();
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) {
                return false;
            }
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    shell::UiThread thread_;
};

struct Delivered {
    std::string piece;
    bool more = false;
};

// One endpoint for the main window, with its engine and command thread recorded.
struct Bench {
    FakeUi ui;
    shell::ShellConfig config;
    std::vector<std::function<void()>> command_tasks;  // given to the command thread, in order
    std::vector<std::string> ran;                      // the commands that ran
    std::vector<std::string> closed;
    std::vector<Delivered> delivered;
    std::function<void()> taken;  // the engine's call-back for the last piece with more
    std::function<shell::CommandReply(const bridge::Call&)> command = [](const bridge::Call& c) {
        return shell::CommandReply::success(c.args);
    };
    std::shared_ptr<BridgeEndpoint> endpoint;

    explicit Bench(std::size_t piece_bytes = 1 << 20) {
        bridge::Requests requests{.command =
                                      [this](const bridge::Call& call) {
                                          ran.push_back(call.command);
                                          return command(call);
                                      },
                                  .close_window = [this] { closed.push_back("close"); }};
        bridge::EndpointEngine engine{
            .deliver =
                [this](std::string piece, bool more, std::function<void()> then) {
                    delivered.push_back({std::move(piece), more});
                    if (more) taken = std::move(then);
                },
            .piece_bytes = piece_bytes,
            .value_piece_bytes = 4,
        };
        endpoint = std::make_shared<BridgeEndpoint>(
            config, test_random, "main", ui.thread(),
            [this](std::function<void()> task) { command_tasks.push_back(std::move(task)); },
            std::move(requests), std::move(engine));
        endpoint->document_committed("http", "localhost");
    }

    std::string call(const std::string& id, const std::string& command,
                     const json& args = json::object()) const {
        return json{
            {"v", 1}, {"id", id}, {"key", endpoint->key()}, {"command", command}, {"args", args}}
            .dump();
    }
    std::string ready() const { return json{{"key", endpoint->key()}, {"ready", true}}.dump(); }

    // Runs the command thread's task `i` alone, then the UI thread's tasks.
    void run_command_at(std::size_t i) {
        auto task = std::move(command_tasks.at(i));
        command_tasks.erase(command_tasks.begin() + static_cast<std::ptrdiff_t>(i));
        task();
        ui.run_all();
    }

    // Runs the command thread's tasks, then the UI thread's.
    void run_commands() {
        auto tasks = std::move(command_tasks);
        command_tasks.clear();
        for (auto& task : tasks) task();
        ui.run_all();
    }

    std::vector<json> delivered_texts() const {
        std::vector<json> texts;
        std::string text;
        for (const auto& d : delivered) {
            text += d.piece;
            if (d.more) continue;
            texts.push_back(json::parse(text));
            text.clear();
        }
        return texts;
    }
};

// The same-trip answers one engine got, in the order given.
struct Answers {
    std::vector<std::optional<SameTripAnswer>> given;
    BridgeEndpoint::Answer next() {
        return [this](std::optional<SameTripAnswer> a) { given.push_back(std::move(a)); };
    }
    json text(std::size_t i) const { return json::parse(*given.at(i)->text); }
};

TEST(BridgeEndpoint, ACommandRunsOnTheCommandThreadAndItsReplyComesBackOnTheUiThreadInOrder) {
    Bench bench;
    Answers answers;
    for (const char* id : {"a", "b", "c"}) {
        bench.endpoint->receive(bench.call(id, std::string("cmd-") + id, {{"n", id}}),
                                answers.next());
    }
    // Nothing ran on the UI thread, and nothing is answered before the commands run.
    EXPECT_TRUE(bench.ran.empty());
    EXPECT_EQ(bench.command_tasks.size(), 3u);
    EXPECT_TRUE(answers.given.empty());
    {
        auto first = std::move(bench.command_tasks.front());
        bench.command_tasks.erase(bench.command_tasks.begin());
        first();
    }
    EXPECT_TRUE(answers.given.empty()) << "the reply waits for the UI thread";
    bench.run_commands();
    EXPECT_EQ(bench.ran, (std::vector<std::string>{"cmd-a", "cmd-b", "cmd-c"}));
    ASSERT_EQ(answers.given.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string id(1, static_cast<char>('a' + i));
        EXPECT_EQ(answers.text(i),
                  (json{{"v", 1}, {"id", id}, {"ok", true}, {"value", {{"n", id}}}}));
    }
    EXPECT_TRUE(bench.delivered.empty()) << "same-trip answers are not delivered again";
}

// A command that answers within the grace, with nothing else in flight, is answered on the
// spot: on the same trip, without a detour through the UI thread's loop.
TEST(BridgeEndpoint, ACommandThatAnswersAtOnceIsAnsweredOnTheSpot) {
    FakeUi ui;
    shell::ShellConfig config;
    std::vector<std::string> ran;
    std::vector<std::string> delivered;
    auto endpoint = std::make_shared<BridgeEndpoint>(
        config, test_random, "main", ui.thread(), bridge::CommandRunner{},
        bridge::Requests{.command =
                             [&](const bridge::Call& call) {
                                 ran.push_back(call.id);
                                 return shell::CommandReply::success(7);
                             },
                         .close_window = {}},
        bridge::EndpointEngine{.deliver = [&](std::string piece, bool, std::function<void()>) {
            delivered.push_back(std::move(piece));
        }});
    endpoint->document_committed("http", "localhost");
    endpoint->document_ready();
    const auto call = [&](const std::string& id) {
        return json{{"v", 1}, {"id", id}, {"key", endpoint->key()}, {"command", "c"}}.dump();
    };
    Answers answers;
    endpoint->receive(call("same-trip"), answers.next());
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_EQ(answers.text(0), (json{{"v", 1}, {"id", "same-trip"}, {"ok", true}, {"value", 7}}));
    // Without a same-trip answer the reply is delivered at once.
    endpoint->receive(call("delivered"));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(json::parse(delivered[0]),
              (json{{"v", 1}, {"id", "delivered"}, {"ok", true}, {"value", 7}}));
    EXPECT_EQ(ran, (std::vector<std::string>{"same-trip", "delivered"}));
}

TEST(BridgeEndpoint, WhatNeedsNoCommandIsAnsweredAtOnceAndForgedTextsGetNothing) {
    const json refused = {{"v", 1}, {"id", "1"}, {"ok", false}, {"error", "not allowed"}};
    Bench bench;
    bench.endpoint->document_committed("http", "127.0.0.1");
    Answers answers;
    bench.endpoint->receive(bench.call("1", "probe"), answers.next());
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_EQ(answers.text(0), refused);

    // The splash page's one request is the window's own business, on the UI thread.
    Bench splash;
    splash.endpoint = std::make_shared<BridgeEndpoint>(
        splash.config, test_random, "splashscreen", splash.ui.thread(),
        [&](std::function<void()> task) { splash.command_tasks.push_back(std::move(task)); },
        bridge::Requests{.command = [&](const bridge::Call&) { return shell::CommandReply{}; },
                         .close_window = [&] { splash.closed.push_back("close"); }},
        bridge::EndpointEngine{});
    splash.endpoint->document_committed("zaltor", "localhost");
    Answers splash_answers;
    splash.endpoint->receive(splash.call("1", "probe"), splash_answers.next());
    splash.endpoint->receive(splash.call("2", bridge::close_request_command),
                             splash_answers.next());
    EXPECT_EQ(splash.closed, std::vector<std::string>{"close"});
    ASSERT_EQ(splash_answers.given.size(), 2u);
    EXPECT_EQ(splash_answers.text(0), refused);
    EXPECT_EQ(splash_answers.text(1),
              (json{{"v", 1}, {"id", "2"}, {"ok", true}, {"value", nullptr}}));

    // Without the key, or in another envelope version, nothing runs and nothing answers.
    bench.endpoint->document_committed("http", "localhost");
    const std::string key = bench.endpoint->key();
    for (const std::string& text :
         {json{{"id", "3"}, {"key", std::string(key.size(), '0')}, {"command", "c"}}.dump(),
          json{{"v", 2}, {"id", "3"}, {"key", key}, {"command", "c"}}.dump(),
          std::string("junk")}) {
        Answers none;
        bench.endpoint->receive(text, none.next());
        ASSERT_EQ(none.given.size(), 1u) << text;
        EXPECT_FALSE(none.given[0].has_value()) << text;
    }
    EXPECT_TRUE(bench.command_tasks.empty());
    EXPECT_TRUE(splash.command_tasks.empty());
}

TEST(BridgeEndpoint, WithoutASameTripAnswerRepliesAndEventsWaitForTheBridgeAndGoInPieces) {
    Bench bench(8);
    bench.endpoint->send_event("status", "early");
    bench.endpoint->receive(bench.call("1", "echo", "a long enough value"));
    bench.run_commands();
    EXPECT_TRUE(bench.delivered.empty()) << "the page's bridge is not there yet";
    bench.endpoint->receive(bench.ready());
    // One piece with more to follow at a time: the next waits until the page took it.
    ASSERT_FALSE(bench.delivered.empty());
    const std::size_t first = bench.delivered.size();
    ASSERT_TRUE(bench.delivered.back().more);
    bench.endpoint->send_event("status", "late");
    EXPECT_EQ(bench.delivered.size(), first);
    while (bench.delivered.back().more) {
        auto taken = std::move(bench.taken);
        taken();
    }
    EXPECT_EQ(bench.delivered_texts(),
              (std::vector<json>{
                  {{"v", 1}, {"event", "status"}, {"payload", "early"}},
                  {{"v", 1}, {"id", "1"}, {"ok", true}, {"value", "a long enough value"}},
                  {{"v", 1}, {"event", "status"}, {"payload", "late"}},
              }));
}

// An engine whose page has each piece as soon as it is posted (WebView2's web messages), and
// which tells each message's origin with it.
TEST(BridgeEndpoint, AnEngineThatTakesPiecesAtOnceGetsEveryTextWholeAndInOrder) {
    FakeUi ui;
    shell::ShellConfig config;
    std::vector<Delivered> delivered;
    auto endpoint = std::make_shared<BridgeEndpoint>(
        config, test_random, "main", ui.thread(), bridge::CommandRunner{},
        bridge::Requests{
            .command =
                [](const bridge::Call& call) { return shell::CommandReply::success(call.args); },
            .close_window = {}},
        bridge::EndpointEngine{.deliver =
                                   [&](std::string piece, bool more, std::function<void()> taken) {
                                       delivered.push_back({std::move(piece), more});
                                       if (taken) taken();
                                   },
                               .piece_bytes = 4});
    endpoint->document_committed({}, {});
    endpoint->document_ready();
    const auto call = [&](const std::string& id) {
        return json{{"v", 1},
                    {"id", id},
                    {"key", endpoint->key()},
                    {"command", "c"},
                    {"args", "value of " + id}}
            .dump();
    };
    endpoint->receive_from("http", "127.0.0.1", call("1"));
    endpoint->receive_from("http", "localhost", call("2"));
    endpoint->send_event("e", "p");
    Bench reader;
    reader.delivered = delivered;
    EXPECT_EQ(reader.delivered_texts(),
              (std::vector<json>{
                  {{"v", 1}, {"id", "1"}, {"ok", false}, {"error", "not allowed"}},
                  {{"v", 1}, {"id", "2"}, {"ok", true}, {"value", "value of 2"}},
                  {{"v", 1}, {"event", "e"}, {"payload", "p"}},
              }));
    EXPECT_GT(delivered.size(), 3u);
}

TEST(BridgeEndpoint, ANewDocumentGetsNothingMeantForTheOldOne) {
    Bench bench(8);
    Answers answers;
    bench.endpoint->receive(bench.ready());
    bench.endpoint->receive(bench.call("old", "slow"), answers.next());
    bench.endpoint->receive(bench.call("piece", "echo", "a reply begun for the old document"));
    bench.run_command_at(1);
    ASSERT_FALSE(bench.delivered.empty());
    ASSERT_TRUE(bench.delivered.back().more);
    bench.endpoint->send_event("status", "for whoever is there");

    bench.endpoint->document_committed("http", "localhost");
    // The old document's caller is let go at once, and its reply, when it comes, goes nowhere.
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_FALSE(answers.given[0].has_value());
    bench.delivered.clear();
    bench.run_commands();
    // The engine reports the piece in flight when the old page is done with it.
    auto taken = std::move(bench.taken);
    taken();
    EXPECT_EQ(answers.given.size(), 1u);
    EXPECT_TRUE(bench.delivered.empty()) << "the new document is not ready yet";

    bench.endpoint->receive(bench.ready());
    while (!bench.delivered.empty() && bench.delivered.back().more) {
        auto taken = std::move(bench.taken);
        taken();
    }
    // The rest of the text begun for the old document is not handed to the new one.
    EXPECT_EQ(
        bench.delivered_texts(),
        (std::vector<json>{{{"v", 1}, {"event", "status"}, {"payload", "for whoever is there"}}}));
}

// The page's process ended under the view: its callers are let go at once, texts sent
// meanwhile wait for the page loaded again and reach it, and its origin is still the sender's.
TEST(BridgeEndpoint, AGonePageProcessReleasesItsCallersAndTheReloadedPageGetsTheTexts) {
    Bench bench;
    Answers answers;
    bench.endpoint->receive(bench.ready());
    bench.endpoint->receive(bench.call("1", "slow"), answers.next());
    bench.endpoint->page_gone();
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_FALSE(answers.given[0].has_value());
    bench.run_commands();
    bench.endpoint->send_event("status", "after the end");
    EXPECT_TRUE(bench.delivered.empty()) << "nothing is posted into the dead document";

    bench.endpoint->receive(bench.ready());
    EXPECT_EQ(bench.delivered_texts(),
              (std::vector<json>{{{"v", 1}, {"event", "status"}, {"payload", "after the end"}}}));
    bench.endpoint->receive(bench.call("2", "echo", "back"), answers.next());
    bench.run_commands();
    ASSERT_EQ(answers.given.size(), 2u);
    EXPECT_TRUE(answers.given[1].has_value()) << "the reloaded page's commands are answered";
}

TEST(BridgeEndpoint, APageThatNeverGetsReadyKeepsOnlyTheLatestTexts) {
    Bench bench;
    const std::size_t sent = BridgeEndpoint::most_waiting + 100;
    for (std::size_t i = 0; i < sent; ++i) bench.endpoint->send_event("n", std::to_string(i));
    bench.endpoint->document_ready();
    const auto texts = bench.delivered_texts();
    ASSERT_EQ(texts.size(), BridgeEndpoint::most_waiting);
    EXPECT_EQ(texts.front()["payload"], "100");
    EXPECT_EQ(texts.back()["payload"], std::to_string(sent - 1));
}

TEST(BridgeEndpoint, AGoneViewReleasesItsCallersAndIsHandedNothing) {
    Bench bench;
    Answers answers;
    bench.endpoint->document_ready();
    bench.endpoint->receive(bench.call("1", "slow"), answers.next());
    bench.endpoint->view_gone();
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_FALSE(answers.given[0].has_value());
    bench.run_commands();
    bench.endpoint->send_event("status", "x");
    bench.endpoint->receive(bench.call("2", "probe"), answers.next());
    EXPECT_TRUE(bench.delivered.empty());
    EXPECT_EQ(answers.given.size(), 2u);
    EXPECT_FALSE(answers.given[1].has_value());
    EXPECT_EQ(bench.command_tasks.size(), 0u);

    // A reply that comes after the endpoint itself is gone is dropped too.
    Bench other;
    Answers late;
    other.endpoint->receive(other.call("1", "slow"), late.next());
    auto task = std::move(other.command_tasks.at(0));
    other.endpoint.reset();
    task();
    other.ui.run_all();
    EXPECT_TRUE(late.given.empty());
}

TEST(BridgeEndpoint, AStringValueIsHandedApartAndItsRestOnlyToItsOwnRequest) {
    Bench bench;
    Answers answers;
    bench.command = [](const bridge::Call&) { return shell::CommandReply::success("abcdefghij"); };
    bench.endpoint->receive(bench.call("r", "read"), answers.next());
    bench.run_commands();
    ASSERT_EQ(answers.given.size(), 1u);
    ASSERT_TRUE(answers.given[0]->piece);
    EXPECT_EQ(answers.text(0), (json{{"v", 1}, {"id", "r"}, {"ok", true}}));
    std::string value = answers.given[0]->piece->text;
    bool more = answers.given[0]->piece->more;
    const auto rest = [&](const std::string& id) {
        Answers next;
        bench.endpoint->receive(json{{"key", bench.endpoint->key()}, {"rest", id}}.dump(),
                                next.next());
        return next.given.at(0);
    };
    EXPECT_FALSE(rest("other").has_value());
    while (more) {
        auto next = rest("r");
        ASSERT_TRUE(next && next->piece && !next->text);
        value += next->piece->text;
        more = next->piece->more;
    }
    EXPECT_EQ(value, "abcdefghij");
    EXPECT_FALSE(rest("r").has_value());
}

// With the shell's command thread: commands run there one at a time in the order given while
// the UI thread goes on with its own work, and the replies come back to it in order.
TEST(BridgeEndpointThreads, CommandsWaitOffTheUiThreadOneAtATimeInOrder) {
    FakeUi ui;
    shell::ShellConfig config;
    shell::CommandThread commands;
    const auto ui_id = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false}, on_ui{false};
    std::mutex mutex;
    std::vector<int> order;
    bridge::Requests requests{.command =
                                  [&](const bridge::Call& call) {
                                      if (running.fetch_add(1) != 0) overlapped = true;
                                      if (std::this_thread::get_id() == ui_id) on_ui = true;
                                      // The first one waits like a backend that does not answer
                                      // yet.
                                      if (call.command == "slow") released.wait();
                                      {
                                          std::lock_guard lock(mutex);
                                          order.push_back(std::stoi(call.id));
                                      }
                                      running.fetch_sub(1);
                                      return shell::CommandReply::success(std::stoi(call.id));
                                  },
                              .close_window = {}};
    auto endpoint = std::make_shared<BridgeEndpoint>(
        config, test_random, "main", ui.thread(),
        [&](std::function<void()> task) { commands.post(std::move(task)); }, std::move(requests),
        bridge::EndpointEngine{});
    endpoint->document_committed("http", "localhost");
    std::vector<int> replies;
    for (int i = 0; i < 6; ++i) {
        const std::string id = std::to_string(i);
        endpoint->receive(
            json{{"id", id}, {"key", endpoint->key()}, {"command", i == 0 ? "slow" : "quick"}}
                .dump(),
            [&replies](std::optional<SameTripAnswer> a) {
                replies.push_back(json::parse(*a->text)["value"].get<int>());
            });
    }
    // While the first command waits, the UI thread runs its own tasks.
    bool ui_task_ran = false;
    ui.thread().post([&] { ui_task_ran = true; });
    EXPECT_TRUE(ui.run_until([&] { return ui_task_ran; }));
    EXPECT_TRUE(replies.empty());
    release.set_value();
    EXPECT_TRUE(ui.run_until([&] { return replies.size() == 6; }));
    EXPECT_EQ(replies, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(order, replies);
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(on_ui.load());
}

// The thread never holds up its owner's end: a task blocked for good is not waited for, and the
// tasks behind it are dropped.
TEST(CommandThreadThreads, ItsEndDoesNotWaitForABlockedTaskAndDropsTheRest) {
    auto blocker = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    auto later_ran = std::make_shared<std::atomic<bool>>(false);
    {
        shell::CommandThread commands;
        commands.post([blocker, started] {
            started->set_value();
            blocker->get_future().wait();
        });
        commands.post([later_ran] { *later_ran = true; });
        started->get_future().wait();
    }  // returns although the first task is blocked
    blocker->set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(later_ran->load());
}

}  // namespace

namespace {

// `text` posted as the page posts a long call text: in pieces of `size` bytes, each behind its
// header.
std::vector<std::string> pieces_of(const std::string& key, const std::string& id,
                                   const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += size) {
        const bool more = at + size < text.size();
        pieces.push_back(
            json{{"v", 1}, {"key", key}, {"part", id}, {"size", text.size()}, {"more", more}}
                .dump() +
            text.substr(at, size));
    }
    return pieces;
}

}  // namespace

// A call text in pieces is read on the command thread, where its command runs once the last
// has come; each piece before it is answered with nothing, which the page waits for before it
// posts the next: at once while the command thread has fewer than two pieces, else once it takes
// one. The last is answered with the call's reply.
TEST(BridgeEndpoint, ACallInPiecesRunsOnceWholeAndThePageWaitsForRoomBetweenPieces) {
    Bench bench;
    const std::string content = "é€😀 \"quoted\" \\ \n" + std::string(40, 'x');
    const std::string text = bench.call("w", "write", {{"content", content}, {"path", "p"}});
    const auto pieces = pieces_of(bench.endpoint->key(), "w", text, 7);
    ASSERT_GT(pieces.size(), 4u);
    bool held = false;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        Answers answers;
        bench.endpoint->receive(pieces[i], answers.next());
        EXPECT_LE(bench.command_tasks.size(), 2u);
        if (answers.given.empty()) {
            held = true;
            bench.run_command_at(0);
        }
        ASSERT_EQ(answers.given.size(), 1u) << i;
        EXPECT_FALSE(answers.given[0].has_value());
        EXPECT_TRUE(bench.ran.empty());
    }
    EXPECT_TRUE(held);
    Answers last;
    bench.endpoint->receive(pieces.back(), last.next());
    EXPECT_TRUE(last.given.empty());
    bench.run_commands();
    EXPECT_EQ(bench.ran, (std::vector<std::string>{"write"}));
    ASSERT_EQ(last.given.size(), 1u);
    EXPECT_EQ(last.text(0), (json{{"v", 1},
                                  {"id", "w"},
                                  {"ok", true},
                                  {"value", {{"content", content}, {"path", "p"}}}}));
}

// What a whole text may not do, its pieces may not either: another key, a malformed text, a
// sender that may not call; a call begun for a document that is gone is dropped, and the next
// call reads as it should.
TEST(BridgeEndpoint, PiecesAreHeldToTheRulesOfAWholeText) {
    Bench bench;
    const std::string good = bench.call("g", "echo", {{"text", std::string(30, 'g')}});
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const std::string cut = good.substr(0, good.size() - 1);
    const std::vector<Case> cases = {
        {"another key", pieces_of(std::string(64, 'f'), "g", good, 9)},
        {"a malformed text", pieces_of(bench.endpoint->key(), "g", cut, 9)},
        {"a text that is no call", pieces_of(bench.endpoint->key(), "g", R"({"key":"x"})", 4)},
    };
    for (const Case& c : cases) {
        Answers answers;
        for (const auto& piece : c.pieces) bench.endpoint->receive(piece, answers.next());
        bench.run_commands();
        EXPECT_TRUE(bench.ran.empty()) << c.name;
        EXPECT_TRUE(answers.given.empty() || !answers.given.back().has_value()) << c.name;
    }
    // Begun for one document, ended in the next: nothing runs; the next call does.
    auto begun = pieces_of(bench.endpoint->key(), "g", good, 9);
    bench.endpoint->receive(begun[0]);
    bench.endpoint->document_committed("http", "localhost");
    for (std::size_t i = 1; i < begun.size(); ++i) bench.endpoint->receive(begun[i]);
    bench.run_commands();
    EXPECT_TRUE(bench.ran.empty());
    Answers answers;
    for (const auto& piece : pieces_of(bench.endpoint->key(), "g", good, 9))
        bench.endpoint->receive(piece, answers.next());
    bench.run_commands();
    EXPECT_EQ(bench.ran, (std::vector<std::string>{"echo"}));
    ASSERT_TRUE(answers.given.back());
    EXPECT_EQ(answers.text(answers.given.size() - 1)["value"]["text"], std::string(30, 'g'));

    // A page that may not call gets the refusal, as for a whole text.
    bench.endpoint->document_committed("http", "elsewhere.example");
    Answers refused;
    for (const auto& piece : pieces_of(bench.endpoint->key(), "r", good, 9))
        bench.endpoint->receive(piece, refused.next());
    bench.run_commands();
    EXPECT_EQ(bench.ran.size(), 1u);
    ASSERT_TRUE(refused.given.back());
    EXPECT_EQ(refused.text(refused.given.size() - 1)["error"], bridge::not_allowed_error);
}

// With the shell's command thread: a call in pieces, each posted once the one before is
// answered as a page does, runs there once whole and its reply comes back to the UI thread.
TEST(BridgeEndpointThreads, ACallInPiecesIsJoinedOnTheCommandThread) {
    FakeUi ui;
    shell::ShellConfig config;
    shell::CommandThread commands;
    const auto ui_id = std::this_thread::get_id();
    std::atomic<bool> on_ui{false};
    bridge::Requests requests{.command =
                                  [&](const bridge::Call& call) {
                                      if (std::this_thread::get_id() == ui_id) on_ui = true;
                                      return shell::CommandReply::success(
                                          call.args.at("content").get<std::string>().size());
                                  },
                              .close_window = {}};
    auto endpoint = std::make_shared<BridgeEndpoint>(
        config, test_random, "main", ui.thread(),
        [&](std::function<void()> task) { commands.post(std::move(task)); }, std::move(requests),
        bridge::EndpointEngine{});
    endpoint->document_committed("http", "localhost");
    const std::string content(5000, 'c');
    const std::string text = json{
        {"v", 1},
        {"id", "p"},
        {"key", endpoint->key()},
        {"command", "write"},
        {"args",
         {{"content", content}}}}.dump();
    std::optional<json> reply;
    const auto pieces = pieces_of(endpoint->key(), "p", text, 97);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool answered = false;
        endpoint->receive(pieces[i], [&](std::optional<SameTripAnswer> a) {
            answered = true;
            if (a && a->text) reply = json::parse(*a->text);
        });
        ASSERT_TRUE(ui.run_until([&] { return answered; })) << i;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["value"], content.size());
    EXPECT_FALSE(on_ui.load());
}
