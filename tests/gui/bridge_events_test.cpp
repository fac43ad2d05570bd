// Events sent to a page before it listens: kept per name (the newest 64) and handed in order to
// the first listener only. (That they go with the document is the conformance suite's,
// tests/conformance/.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

// The page listens only when told to (window.startListening), with two listeners for "early"
// and one for "sync" from the start.
shell::AssetResponse listening_page(const std::string&) {
    shell::AssetResponse r;
    r.body = R"HTML(<!DOCTYPE html><html><body><script>
window.got = [];
window.synced = [];
window.zaltor.listen("sync", function (p) { synced.push(p); });
window.startListening = function () {
  window.zaltor.listen("early", function (p) { got.push("a:" + p); });
  window.zaltor.listen("early", function (p) { got.push("b:" + p); });
  return true;
};
</script></body></html>)HTML";
    return r;
}

shell::ShellParts parts() {
    auto parts = test_parts("zaltor://localhost/index.html");
    parts.config.assets = listening_page;
    parts.config.main_window.visible = false;
    return parts;
}

json value(const std::string& title, const std::string& expression) {
    auto text = page_json(title, expression);
    EXPECT_TRUE(text) << text.error();
    return text ? json::parse(text.value(), nullptr, false) : json();
}

TEST(PageBridgeEvents, EventsBeforeAnyListenerWaitInOrderForTheFirstListener) {
    int status = run_in_shell(parts, [](shell::App& app) {
        // Sent at once, while the new window's page is not even loaded.
        auto window = app.create_window({.label = "late",
                                         .url = "zaltor://localhost/late.html",
                                         .title = "late",
                                         .visible = false,
                                         .application_menu = false});
        ASSERT_TRUE(window);
        for (int i = 0; i < 70; ++i) {
            ASSERT_TRUE(window.value()->emit("early", std::to_string(i)));
        }
        ASSERT_TRUE(window.value()->emit("sync", "done"));
        ASSERT_TRUE(wait_for_page("late", "window.synced && synced.length === 1"));
        EXPECT_EQ(value("late", "startListening()"), true);
        ASSERT_TRUE(window.value()->emit("early", "after"));
        ASSERT_TRUE(wait_for_page("late", "got.length === 66"));
        // The newest 64 went to the first listener only, before anything sent later.
        json want = json::array();
        for (int i = 6; i < 70; ++i) want.push_back("a:" + std::to_string(i));
        want.push_back("a:after");
        want.push_back("b:after");
        EXPECT_EQ(value("late", "got"), want);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
