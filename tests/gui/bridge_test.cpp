// Sub-frames in the real web view, of the allowed page's origin or another: their own bridge's
// invoke and their posts to the native channel reach nothing. (What every engine must do with
// windows, hosts and frames is the conformance suite's, tests/conformance/.)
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
