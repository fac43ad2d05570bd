// The page bridge in the real web view: which pages reach the command handler, and what the
// page gets back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "page_server.h"
#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

// Parts whose command handler records every call and answers {"echo": args}, or fails for
// "missing".
shell::ShellParts recording_parts(const std::string& url, std::shared_ptr<Recorder> calls) {
    auto parts = test_parts(url);
    parts.commands = [calls](shell::App&, const std::string& command, const json& args) {
        // Recorded before the reply is chosen, so failing calls leave a line too; the command
        // probe with {"from":"top"} becomes the line probe {"from":"top"}.
        calls->add(command + " " + args.dump());
        if (command == "missing") return shell::CommandReply::failure("command missing not found");
        return shell::CommandReply::success(json{{"echo", args}});
    };
    return parts;
}

json page_value(const std::string& title, const std::string& expression) {
    auto text = page_json(title, expression);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a read error is noted here
    // and the null json returned then fails the caller's comparison too.
    EXPECT_TRUE(text) << text.error();
    return text ? json::parse(text.value(), nullptr, false) : json();
}

const json refused = {{"ok", false}, {"error", "not allowed"}};
// What the page notes for a message to the native channel that brings no reply, unlike a refused
// command, which gets an error.
const json unanswered = {{"answer", nullptr}};

// The accepted case that the refusal tests below are measured against: the same page and handler,
// but in the main window and from localhost.
TEST(PageBridge, TopDocumentOfMainWindowOnLocalhostReachesTheHandler) {
    PageServer server;
    auto calls = std::make_shared<Recorder>();
    int status = run_in_shell(
        [&] {
            server.start();
            return recording_parts(server.url("localhost", "/bridge.html"), calls);
        },
        [&](shell::App&) {
            ASSERT_TRUE(
                wait_for_page("main", "window.results && Object.keys(results).length == 3"));
            EXPECT_EQ(page_value("main", "results.invoke"),
                      (json{{"ok", true}, {"value", {{"echo", {{"from", "top"}}}}}}));
            EXPECT_EQ(page_value("main", "results.missing"),
                      (json{{"ok", false}, {"error", "command missing not found"}}));
            // A message posted to the native channel without the bridge's key gets no answer
            // and reaches nothing.
            EXPECT_EQ(page_value("main", "results.forged"), unanswered);
            // Three results but two lines: the handler saw the failing command, not the forged
            // message.
            EXPECT_EQ(calls->lines(),
                      (std::vector<std::string>{R"(probe {"from":"top"})", "missing {}"}));
        });
    EXPECT_EQ(status, 0);
}

// String values reach the page exactly as the handler gave them, small or taken in pieces:
// NUL, accents and characters outside the basic plane included.
TEST(PageBridge, StringValuesArriveExactlyWhateverTheirSize) {
    PageServer server;
    int status = run_in_shell(
        [&] {
            server.start();
            auto parts = test_parts(server.url("localhost", "/bridge.html"));
            parts.commands = [](shell::App&, const std::string&, const json& args) {
                // One unit is 1 + 2 + 3 + 4 + 1 = 11 bytes of UTF-8, so 1200000 of them make 13.2
                // million bytes. The NUL is added as a char because a literal passed as a C string
                // would end there.
                const std::string unit = std::string("a\u00e9\u20ac\U0001F600") + '\0';
                std::string value;
                for (int i = 0; i < args.value("times", 0); ++i) value += unit;
                return shell::CommandReply::success(value);
            };
            return parts;
        },
        [&](shell::App&) {
            ASSERT_TRUE(
                wait_for_page("main", "window.results && Object.keys(results).length == 3"));
            // About 13 MB for the largest: several pieces.
            ASSERT_TRUE(page_json("main", R"JS((function () {
              window.sizes = {};
              var unit = "a\u00e9\u20ac\ud83d\ude00\u0000";
              [0, 1, 1000, 1200000].forEach(function (times) {
                window.zaltor.invoke("text", {times: times}).then(function (v) {
                  sizes[times] = v === unit.repeat(times) ? "same" : "differs " + v.length;
                }, function (e) { sizes[times] = "failed " + e; });
              });
              return true;
            })())JS"));
            // The calls may finish in any order, so wait until each has left its entry, a failed
            // one included.
            ASSERT_TRUE(wait_for_page("main", "Object.keys(sizes).length == 4"));
            // The page compares the strings itself and reports only a short text, so the long
            // values need not travel back through page_json.
            EXPECT_EQ(page_value("main", "sizes"),
                      (json{{"0", "same"}, {"1", "same"}, {"1000", "same"}, {"1200000", "same"}}));
        });
    EXPECT_EQ(status, 0);
}

// One place from which commands must be refused. With other_host set, main_host is unused and the
// main window stays blank.
struct RefusedPlace {
    const char* name;
    const char* main_host;   // host of the main window's page
    const char* other_host;  // non-empty: the page is shown in a window labelled "other"
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const RefusedPlace& place, std::ostream* out) {
    *out << place.name;
}

class PageBridgeRefused : public ::testing::TestWithParam<RefusedPlace> {};

TEST_P(PageBridgeRefused, CommandsAreRejectedAndTheHandlerNeverRuns) {
    const RefusedPlace place = GetParam();
    PageServer server;
    auto calls = std::make_shared<Recorder>();
    const bool other = place.other_host[0] != '\0';
    int status = run_in_shell(
        [&] {
            server.start();
            // A blank main window leaves the other window's page as the one that makes the calls,
            // so a recorded line would have to come from it.
            const std::string main_url =
                other ? "about:blank" : server.url(place.main_host, "/bridge.html");
            return recording_parts(main_url, calls);
        },
        [&](shell::App& app) {
            std::string title = "main";
            if (other) {
                shell::WindowOptions options{.label = "other",
                                             .url = server.url(place.other_host, "/bridge.html"),
                                             .title = "other",
                                             .application_menu = false};
                ASSERT_TRUE(app.create_window(options));
                title = "other";
            }
            ASSERT_TRUE(wait_for_page(title, "window.results && Object.keys(results).length == 3"));
            EXPECT_EQ(page_value(title, "results.invoke"), refused);
            // A command the handler would answer with its own error gets the same refusal, so the
            // decision falls before the handler is asked.
            EXPECT_EQ(page_value(title, "results.missing"), refused);
            EXPECT_EQ(page_value(title, "results.forged"), unanswered);
            // The page's view alone would not show a handler that ran before the refusal; the
            // empty record does.
            EXPECT_TRUE(calls->lines().empty());
        });
    EXPECT_EQ(status, 0);
}

// Each row breaks one condition: the right host in the wrong window, then the right window with a
// loopback address in place of the name localhost.
INSTANTIATE_TEST_SUITE_P(
    Places, PageBridgeRefused,
    ::testing::Values(RefusedPlace{"LocalhostPageInAnotherWindow", "", "localhost"},
                      RefusedPlace{"LoopbackAddressPageInMainWindow", "127.0.0.1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class PageBridgeFrames : public ::testing::TestWithParam<const char*> {};

// The main window's page comes from localhost, as in the accepted case, so what is tested is the
// call being made in a frame.
TEST_P(PageBridgeFrames, SubFramesOfTheAllowedPageAreRejected) {
    PageServer server;
    auto calls = std::make_shared<Recorder>();
    const std::string host_page = GetParam();
    int status = run_in_shell(
        [&] {
            server.start();
            return recording_parts(server.url("localhost", host_page), calls);
        },
        [&](shell::App&) {
            ASSERT_TRUE(wait_for_page("main",
                                      "window.frameResults && "
                                      "Object.keys(frameResults).length == 2"));
            EXPECT_EQ(page_value("main", "frameResults['frame-invoke']"),
                      (json{{"name", "frame-invoke"}, {"ok", false}, {"error", "not allowed"}}));
            EXPECT_EQ(page_value("main", "frameResults['frame-channel']"),
                      (json{{"name", "frame-channel"}, {"answer", nullptr}}));
            EXPECT_TRUE(calls->lines().empty());
        });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, PageBridgeFrames,
                         ::testing::Values("/frame_same.html", "/frame_cross.html"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the page path cannot serve as one.
                             return std::string(info.param) == "/frame_same.html" ? "SameOrigin"
                                                                                  : "CrossOrigin";
                         });

}  // namespace
}  // namespace zaltor::gui_test
