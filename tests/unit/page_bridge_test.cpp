#include <gtest/gtest.h>

#include "platform/page_bridge.h"

namespace {

using namespace zaltor;

TEST(PageBridgeCall, OnlyWellFormedMessagesCarryingTheExactKeyAreCalls) {
    const std::string key(64, 'a');
    const std::string other_key = std::string(63, 'a') + "b";
    const struct {
        std::string message;
        bool accepted;
    } cases[] = {
        {R"({"key":")" + key + R"(","command":"c","args":{"x":1}})", true},
        {R"({"key":")" + other_key + R"(","command":"c","args":{}})", false},
        {R"({"key":")" + key.substr(1) + R"(","command":"c","args":{}})", false},
        {R"({"key":"","command":"c","args":{}})", false},
        {R"({"command":"c","args":{}})", false},
        {R"({"key":")" + key + R"(","args":{}})", false},
        {R"({"key":")" + key + R"(","command":5})", false},
        {R"(["key","command"])", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::parse_call(c.message, key).has_value(), c.accepted) << c.message;
    }
    auto call = bridge::parse_call(R"({"key":")" + key + R"(","command":"c","args":{"x":1}})", key);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "c");
    EXPECT_EQ(call->args, (nlohmann::json{{"x", 1}}));
    auto bare = bridge::parse_call(R"({"key":")" + key + R"(","command":"c"})", key);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, nlohmann::json::object());
    // No key at all admits nothing, even a message with an empty key.
    EXPECT_FALSE(bridge::parse_call(R"({"key":"","command":"c"})", ""));
}

TEST(PageBridgeCall, KeysAreFreshAndLongEnough) {
    const std::string a = bridge::make_key(), b = bridge::make_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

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

}  // namespace
