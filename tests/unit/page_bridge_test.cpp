#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/bridge/bridge_endpoint.h"
#include "platform/bridge/page_bridge.h"
#include "platform/random.h"
#include "platform/util/utf8.h"

namespace {

using namespace zaltor;
using nlohmann::json;

// The operating system's own source, as the shells give it.
const bridge::RandomBytes test_random = platform::secure_random_bytes;

// The key that most tests share, as long as those from make_key.
const std::string key(64, 'a');

// Pastes the command and id in as they are, without escaping, so they must be plain text. The
// arguments are fixed, which is why an echoing handler answers with `{"x":1}`.
std::string call_text(const std::string& command, const std::string& id = "d1-1") {
    return R"({"id":")" + id + R"(","key":")" + key + R"(","command":")" + command +
           R"(","args":{"x":1}})";
}

TEST(PageBridgeCall, OnlyWellFormedMessagesCarryingAnIdAndTheExactKeyAreCalls) {
    const std::string other_key = std::string(63, 'a') + "b";
    const struct {
        std::string message;
        bool accepted;
    } cases[] = {
        {R"({"id":"1","key":")" + key + R"(","command":"c","args":{"x":1}})", true},
        {R"({"id":"1","key":")" + other_key + R"(","command":"c","args":{}})", false},
        {R"({"id":"1","key":")" + key.substr(1) + R"(","command":"c","args":{}})", false},
        {R"({"id":"1","key":"","command":"c","args":{}})", false},
        {R"({"id":"1","command":"c","args":{}})", false},
        {R"({"id":"1","key":")" + key + R"(","args":{}})", false},
        {R"({"id":"1","key":")" + key + R"(","command":5})", false},
        {R"({"key":")" + key + R"(","command":"c","args":{}})", false},
        {R"({"id":1,"key":")" + key + R"(","command":"c","args":{}})", false},
        {R"(["key","command"])", false},
        {"not json", false},
        {"", false},
        // Read as strictly as any text from outside: arguments nested as deep as the limit
        // allows, deeper, and a key given twice (which one would count?).
        {R"({"id":"1","key":")" + key + R"(","command":"c","args":)" + std::string(63, '[') +
             std::string(63, ']') + "}",
         true},
        {R"({"id":"1","key":")" + key + R"(","command":"c","args":)" + std::string(100'000, '[') +
             std::string(100'000, ']') + "}",
         false},
        {R"({"id":"1","key":"x","key":")" + key + R"(","command":"c"})", false},
        // The envelope's version: this one, or none (read as this one); any other is not read.
        {R"({"v":1,"id":"1","key":")" + key + R"(","command":"c"})", true},
        {R"({"v":2,"id":"1","key":")" + key + R"(","command":"c"})", false},
        {R"({"v":"1","id":"1","key":")" + key + R"(","command":"c"})", false},
        {R"({"v":null,"id":"1","key":")" + key + R"(","command":"c"})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::parse_call(c.message, key).has_value(), c.accepted)
            << c.message.substr(0, 120);
    }
    auto call = bridge::parse_call(
        R"({"id":"7","key":")" + key + R"(","command":"c","args":{"x":1}})", key);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, "7");
    EXPECT_EQ(call->command, "c");
    EXPECT_EQ(call->args, (json{{"x", 1}}));
    auto bare = bridge::parse_call(R"({"id":"7","key":")" + key + R"(","command":"c"})", key);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, json::object());
    // No key at all admits nothing, even a message with an empty key.
    EXPECT_FALSE(bridge::parse_call(R"({"id":"7","key":"","command":"c"})", ""));
}

TEST(PageBridgeCall, KeysAreFreshAndLongEnough) {
    const std::string a = bridge::make_key(test_random), b = bridge::make_key(test_random);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

TEST(PageBridgeCall, OnlyTheKeyHoldersReadyMessageCounts) {
    EXPECT_TRUE(bridge::is_ready_message(R"({"key":")" + key + R"(","ready":true})", key));
    EXPECT_FALSE(bridge::is_ready_message(R"({"key":"b","ready":true})", key));
    EXPECT_FALSE(bridge::is_ready_message(R"({"ready":true})", key));
    // The number 1 does not count as true: `ready` has to be the JSON boolean.
    EXPECT_FALSE(bridge::is_ready_message(R"({"key":")" + key + R"(","ready":1})", key));
    EXPECT_FALSE(bridge::is_ready_message(call_text("c"), key));
}

// The text beside which files dropped on the document come: only the key holder's, and never a
// call, a rest request or a ready message as well.
TEST(PageBridgeCall, OnlyTheKeyHoldersDropMessageCarriesDroppedFiles) {
    const std::string k = R"("key":")" + key + R"(")";
    const struct {
        std::string text;
        bool drop;
    } cases[] = {
        {"{" + k + R"(,"dropped":true})", true},
        {"{" + k + R"(,"v":1,"dropped":true})", true},
        {"{" + k + R"(,"v":2,"dropped":true})", false},
        {R"({"key":"b","dropped":true})", false},
        {R"({"dropped":true})", false},
        {"{" + k + R"(,"dropped":1})", false},
        {"{" + k + R"(,"dropped":true,"id":"1","command":"c"})", false},
        {"{" + k + R"(,"dropped":true,"rest":"a-1"})", false},
        {"{" + k + R"(,"ready":true})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::is_drop_message(c.text, key), c.drop) << c.text;
    }
    EXPECT_FALSE(bridge::parse_message("{" + k + R"(,"dropped":true})", key).has_value());
}

// A text is read once and taken for one thing: a request for the next piece never carries a
// command, and a text with a command is a call or nothing.
TEST(PageBridgeCall, EachTextIsTakenForOneKindOfMessage) {
    using Kind = bridge::Message::Kind;
    // The quoted key member that starts nearly every case, so the cases differ only in what
    // follows it.
    const std::string k = R"("key":")" + key + R"(")";
    // The order of precedence shows in the mixed cases. A `command` member settles it first: with
    // a string command and an id the text is a call, otherwise it is nothing, whatever else it
    // holds. Next comes `rest` if it is a string, and last `ready` if it is true. So
    // `"rest":7,"ready":true` is a ready message, because the number is passed over.
    const struct {
        std::string text;
        std::optional<Kind> kind;
    } cases[] = {
        {"{" + k + R"(,"rest":"a-1"})", Kind::rest},
        {"{" + k + R"(,"rest":"a-1","ready":true})", Kind::rest},
        {"{" + k + R"(,"rest":"a-1","id":"1","command":"c"})", Kind::call},
        {"{" + k + R"(,"rest":"a-1","command":"c"})", std::nullopt},
        {"{" + k + R"(,"rest":7,"ready":true})", Kind::ready},
        {"{" + k + R"(,"ready":true,"id":"1","command":"c"})", Kind::call},
        {"{" + k + R"(,"ready":true,"command":7})", std::nullopt},
        {"{" + k + R"(,"ready":false})", std::nullopt},
        {R"({"key":"x","rest":"a-1"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto message = bridge::parse_message(c.text, key);
        // Asserted before `*c.kind` is read: past the next line both are known to hold a value.
        ASSERT_EQ(message.has_value(), c.kind.has_value()) << c.text;
        if (!message) continue;
        EXPECT_EQ(message->kind, *c.kind) << c.text;
        // The single-purpose readers agree with it.
        EXPECT_EQ(bridge::parse_call(c.text, key).has_value(), *c.kind == Kind::call) << c.text;
        EXPECT_EQ(bridge::rest_request_id(c.text, key).has_value(), *c.kind == Kind::rest)
            << c.text;
        EXPECT_EQ(bridge::is_ready_message(c.text, key), *c.kind == Kind::ready) << c.text;
    }
    const auto call =
        bridge::parse_message("{" + k + R"(,"id":"9","command":"c","args":[1]})", key);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->call.id, "9");
    EXPECT_EQ(call->call.command, "c");
    // Arguments need not be an object; an array reaches the call unchanged.
    EXPECT_EQ(call->call.args, json::array({1}));
    EXPECT_EQ(bridge::parse_message("{" + k + R"(,"rest":"r-2"})", key)->rest_id, "r-2");
}

// Label and host must both match in full. A trailing dot, a longer name that starts alike or the
// numeric loopback address is another host, and an empty text matches nothing.
TEST(PageBridgeRule, OnlyTheConfiguredWindowAndHostAreAllowed) {
    shell::ShellConfig config;  // "main" and "localhost"
    const struct {
        const char* label;
        const char* host;
        bool allowed;
    } cases[] = {
        {"main", "localhost", true},
        {"splashscreen", "localhost", false},
        {"main", "127.0.0.1", false},
        {"main", "localhost.", false},
        {"main", "LOCALHOST.example", false},
        {"main", "", false},
        {"", "localhost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::command_allowed(config, c.label, c.host), c.allowed)
            << c.label << " " << c.host;
    }
}

// The close request is the splash page's own; from the main window's front end it goes to the
// command handler like any name (which answers that it has no such command).
TEST(PageBridgeRule, OnlyTheShellsOwnSplashPageMayAskToCloseItsWindowAndNothingElse) {
    shell::ShellConfig config;  // asset scheme "zaltor", splash window "splashscreen"
    using bridge::Route;
    // The sender is judged before the command name. The splash window gets only close_window, and
    // only with the asset scheme and the exact host. The main window may use either scheme but
    // needs the right host, and its names all go to the command handler.
    const struct {
        bridge::Sender sender;
        const char* command;
        Route route;
    } cases[] = {
        {{"splashscreen", "zaltor", "localhost"}, "close_window", Route::close_window},
        {{"splashscreen", "zaltor", "localhost"}, "read_text_file", Route::refused},
        {{"splashscreen", "http", "localhost"}, "close_window", Route::refused},
        {{"splashscreen", "zaltor", "127.0.0.1"}, "close_window", Route::refused},
        {{"splashscreen", "zaltor", "localhost.example"}, "close_window", Route::refused},
        {{"main", "zaltor", "localhost"}, "close_window", Route::command},
        {{"main", "http", "localhost"}, "close_window", Route::command},
        {{"main", "http", "127.0.0.1"}, "close_window", Route::refused},
        {{"other", "zaltor", "localhost"}, "close_window", Route::refused},
        {{"main", "http", "localhost"}, "read_text_file", Route::command},
        {{"main", "zaltor", "localhost"}, "is_dev_mode", Route::command},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::route(config, c.sender, c.command), c.route)
            << c.sender.window_label << " " << c.sender.scheme << "://" << c.sender.host << " "
            << c.command;
    }
    // With the configured scheme emptied, a sender without a scheme would equal it. The request is
    // still refused, so equality alone does not make a page the shell's own.
    config.asset_scheme.clear();
    EXPECT_EQ(bridge::route(config, {"splashscreen", "", "localhost"}, "close_window"),
              Route::refused);
}

// What a view's bridge endpoint did with one text from `sender`'s top-level document: the
// calls it let through and the answer it gave on the same trip. (The texts are written with
// `key`, which stands for the endpoint's own.)
struct Handled {
    // Filled in the order things ran: `command ` followed by the name, `close` or `ready`.
    std::vector<std::string> done;
    // Stays empty when the text is given no reply at all, which differs from a reply that says no.
    std::optional<json> answer;
};

Handled handle(const bridge::Sender& sender, std::string text,
               std::function<shell::CommandReply(const bridge::Call&)> command = nullptr) {
    Handled handled;
    const shell::ShellConfig config;
    const shell::UiThread ui({.post = [](std::function<void()>) { return false; },
                              .is_current = [] { return true; },
                              .run_once = {}});
    bridge::Requests requests{
        .command =
            [&](const bridge::Call& call) {
                handled.done.push_back("command " + call.command);
                return command ? command(call) : shell::CommandReply::success(call.args);
            },
        .close_window = [&] { handled.done.push_back("close"); },
    };
    // Commands run at once, so they answer on the spot.
    auto endpoint = std::make_shared<bridge::BridgeEndpoint>(
        config, test_random, sender.window_label, ui, bridge::CommandRunner{}, std::move(requests),
        bridge::EndpointEngine{.deliver = [](std::string, bool, std::function<void()>) {}});
    endpoint->document_committed(sender.scheme, sender.host);
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        text.replace(at, key.size(), endpoint->key());
    }
    endpoint->receive(text, [&](std::optional<bridge::SameTripAnswer> answer) {
        if (answer && answer->text) handled.answer = json::parse(*answer->text);
        if (handled.answer && answer->piece) (*handled.answer)["value"] = answer->piece->text;
    });
    return handled;
}

TEST(PageBridgeMessages, AllowedCallsAreAnsweredByIdRefusedOnesNeverRunAndForgedOnesGetNothing) {
    const bridge::Sender main{"main", "http", "localhost"};
    const bridge::Sender splash{"splashscreen", "zaltor", "localhost"};
    const json refused = {{"v", 1}, {"id", "d1-1"}, {"ok", false}, {"error", "not allowed"}};

    auto ran = handle(main, call_text("probe"));
    EXPECT_EQ(ran.done, std::vector<std::string>{"command probe"});
    EXPECT_EQ(ran.answer, (json{{"v", 1}, {"id", "d1-1"}, {"ok", true}, {"value", {{"x", 1}}}}));

    auto failed = handle(main, call_text("probe"), [](const bridge::Call&) {
        return shell::CommandReply::failure("command probe failed");
    });
    EXPECT_EQ(failed.answer,
              (json{{"v", 1}, {"id", "d1-1"}, {"ok", false}, {"error", "command probe failed"}}));
    auto threw = handle(main, call_text("probe"), [](const bridge::Call&) -> shell::CommandReply {
        throw std::runtime_error("broken");
    });
    EXPECT_EQ(threw.answer, (json{{"v", 1}, {"id", "d1-1"}, {"ok", false}, {"error", "broken"}}));

    auto closed = handle(splash, call_text("close_window"));
    EXPECT_EQ(closed.done, std::vector<std::string>{"close"});
    EXPECT_EQ(closed.answer, (json{{"v", 1}, {"id", "d1-1"}, {"ok", true}, {"value", nullptr}}));
    auto not_closed = handle(main, call_text("close_window"));
    EXPECT_EQ(not_closed.done, std::vector<std::string>{"command close_window"});

    const struct {
        const char* name;
        bridge::Sender sender;
        std::string command;
    } refusals[] = {
        {"command from the splash window", splash, "probe"},
        {"command from another host", {"main", "http", "127.0.0.1"}, "probe"},
        {"close from another origin in the splash window",
         {"splashscreen", "http", "localhost"},
         "close_window"},
    };
    for (const auto& r : refusals) {
        auto handled = handle(r.sender, call_text(r.command));
        EXPECT_TRUE(handled.done.empty()) << r.name;
        EXPECT_EQ(handled.answer, refused) << r.name;
    }

    // Without the key nothing runs and nothing answers: the id may be another request's.
    const std::string forged =
        R"({"id":"d1-1","key":")" + std::string(64, '0') + R"(","command":"close_window"})";
    for (const auto& text : {forged, std::string("{}"), std::string("junk")}) {
        auto handled = handle(splash, text);
        EXPECT_TRUE(handled.done.empty()) << text;
        EXPECT_FALSE(handled.answer) << text;
    }

    auto ready = handle(main, R"({"key":")" + key + R"(","ready":true})");
    EXPECT_TRUE(ready.done.empty());
    EXPECT_FALSE(ready.answer);
}

// Every way of cutting a reply gives back the same JSON, with pieces that are whole UTF-8 and
// stay near the limit, and a raw string value is never escaped all at once.
TEST(PageBridgeMessages, RepliesReadTheSameWholeOrInPiecesWhateverTheValue) {
    const std::string nasty =
        std::string("q\"b\\s\n\t\r") + '\0' + "\x01\x1f</script>" + "\xE2\x80\xA8 é 😀 \xFF\xC3 end";
    const std::string nasty_clean = std::string("q\"b\\s\n\t\r") + '\0' + "\x01\x1f</script>" +
                                    "\xE2\x80\xA8 é 😀 \xEF\xBF\xBD\xEF\xBF\xBD end";
    const struct {
        const char* name;
        shell::CommandReply reply;
        json expected;
    } cases[] = {
        {"text with escapes",
         shell::CommandReply::success(nasty),
         {{"v", 1}, {"id", "i"}, {"ok", true}, {"value", nasty_clean}}},
        {"zero bytes",
         shell::CommandReply::success(std::string(40, '\0')),
         {{"v", 1}, {"id", "i"}, {"ok", true}, {"value", std::string(40, '\0')}}},
        {"empty text",
         shell::CommandReply::success(""),
         {{"v", 1}, {"id", "i"}, {"ok", true}, {"value", ""}}},
        {"object",
         shell::CommandReply::success(nlohmann::ordered_json{{"b", 1}, {"a", nasty}}),
         {{"v", 1}, {"id", "i"}, {"ok", true}, {"value", {{"b", 1}, {"a", nasty_clean}}}}},
        {"null",
         shell::CommandReply::success(),
         {{"v", 1}, {"id", "i"}, {"ok", true}, {"value", nullptr}}},
        {"error",
         shell::CommandReply::failure(nasty),
         {{"v", 1}, {"id", "i"}, {"ok", false}, {"error", nasty_clean}}},
    };
    for (const auto& c : cases) {
        const std::string whole = bridge::ReplyText("i", c.reply).whole();
        EXPECT_EQ(json::parse(whole), c.expected) << c.name;
        for (std::size_t limit : {1u, 5u, 16u, 4096u}) {
            bridge::ReplyText reply("i", c.reply);
            std::string joined;
            while (!reply.done()) {
                const std::string piece = reply.next(limit);
                ASSERT_FALSE(piece.empty()) << c.name;
                EXPECT_TRUE(is_valid_utf8(piece)) << c.name << " limit " << limit;
                // Only the fixed head may pass the limit; the streamed value never by more
                // than one escape.
                if (!joined.empty()) {
                    EXPECT_LE(piece.size(), limit + 6) << c.name;
                }
                joined += piece;
            }
            EXPECT_EQ(joined, whole) << c.name << " limit " << limit;
        }
    }
    // The order of an object's keys is kept.
    EXPECT_EQ(bridge::ReplyText(
                  "i", shell::CommandReply::success(nlohmann::ordered_json{{"b", 1}, {"a", 2}}))
                  .whole(),
              R"({"v":1,"id":"i","ok":true,"value":{"b":1,"a":2}})");
}

// A string value handed apart and put back as the page does gives the same reply; values that
// are not UTF-8 text, or replies already started, stay whole.
TEST(PageBridgeMessages, StringValuesComeApartOnlyWhenTheyCanBeHandedAsTheyAre) {
    const std::string text = std::string("q\"b\\s\n") + '\0' + "</script>\xE2\x80\xA8 é 😀";
    for (const std::string& value : {text, std::string(), std::string(1000, '\0')}) {
        bridge::ReplyText reply("i", shell::CommandReply::success(value));
        auto apart = reply.take_string_value();
        ASSERT_TRUE(apart.has_value());
        EXPECT_EQ(*apart, value);
        auto envelope = json::parse(reply.whole());
        EXPECT_EQ(envelope, (json{{"v", 1}, {"id", "i"}, {"ok", true}}));
    }
    const struct {
        const char* name;
        shell::CommandReply reply;
        bool started;
    } stays[] = {
        {"not UTF-8", shell::CommandReply::success(std::string("a\xFF\xC3")), false},
        {"object", shell::CommandReply::success(nlohmann::ordered_json{{"a", "b"}}), false},
        {"error", shell::CommandReply::failure("no"), false},
        {"already started", shell::CommandReply::success("abcdef"), true},
    };
    for (const auto& c : stays) {
        bridge::ReplyText reply("i", c.reply);
        const std::string whole = bridge::ReplyText("i", c.reply).whole();
        std::string given = c.started ? reply.next(1) : std::string();
        EXPECT_FALSE(reply.take_string_value().has_value()) << c.name;
        EXPECT_EQ(given + reply.whole(), whole) << c.name;
    }
}

// A value given in pieces joins back to itself, each piece whole UTF-8 and near the size asked;
// the rest is only for the reply it belongs to, and gone once given or cleared.
TEST(PageBridgeMessages, ValuePiecesJoinBackOnUtf8Boundaries) {
    std::string value;
    // Characters of 1, 2, 3 and 4 bytes make 10 bytes a round and 2,000 in all, so cuts fall
    // inside a character of each length, while the size of 5,000 takes everything in one piece.
    for (int i = 0; i < 200; ++i) value += "aé€😀";
    for (std::size_t size : {1u, 3u, 7u, 64u, 5000u}) {
        bridge::ValuePieces pieces(size);
        auto piece = pieces.start("r1", value);
        std::string joined = piece.text;
        EXPECT_TRUE(is_valid_utf8(piece.text)) << size;
        while (piece.more) {
            // Asking under another id gives nothing and must not use up the waiting rest, which
            // the next line still gets.
            EXPECT_FALSE(pieces.next("other").has_value());
            auto next = pieces.next("r1");
            ASSERT_TRUE(next.has_value()) << size;
            piece = *next;
            ASSERT_FALSE(piece.text.empty()) << size;
            // A character is never split, so sizes 1 and 3 may give up to 4 bytes, the longest in
            // UTF-8; from 4 upwards the size itself is the bound.
            EXPECT_LE(piece.text.size(), std::max<std::size_t>(size, 4)) << size;
            EXPECT_TRUE(is_valid_utf8(piece.text)) << size;
            joined += piece.text;
        }
        EXPECT_EQ(joined, value) << size;
        // After the last piece even the right id gets nothing.
        EXPECT_FALSE(pieces.next("r1").has_value()) << size;
    }
    bridge::ValuePieces pieces(4);
    // Eight bytes at size 4 leave a rest, which clear() then drops before it was asked for.
    EXPECT_TRUE(pieces.start("r2", "abcdefgh").more);
    pieces.clear();
    EXPECT_FALSE(pieces.next("r2").has_value());
    // An empty value is complete at once; otherwise the page would ask for a piece that does not
    // exist.
    EXPECT_FALSE(pieces.start("r3", "").more);

    // Hides the shared key inside this test.
    const std::string key(64, 'k');
    EXPECT_EQ(bridge::rest_request_id(R"({"key":")" + key + R"(","rest":"a-1"})", key), "a-1");
    EXPECT_FALSE(bridge::rest_request_id(R"({"key":"x","rest":"a-1"})", key).has_value());
    // The id has to be a string; a number is not converted.
    EXPECT_FALSE(bridge::rest_request_id(R"({"key":")" + key + R"(","rest":1})", key).has_value());
}

TEST(PageBridgeMessages, EventTextsCarryNameAndPayloadExactly) {
    const std::string payload = std::string("a\"\\\n</script>\xE2\x80\xA8") + '\0';
    EXPECT_EQ(json::parse(bridge::event_text("loading-error", payload)),
              (json{{"v", 1}, {"event", "loading-error"}, {"payload", payload}}));
}

}  // namespace
