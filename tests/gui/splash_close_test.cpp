// The one request the splash page may make, asking the shell to close its window: only the
// shell's own page in the top-level document of the splash window gets it through, and it
// reaches the window-event handler exactly like a close by the window manager. From the main
// window it is only a name for the command handler, which knows no such command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "page_server.h"
#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

constexpr const char* asking_script = R"JS(
window.asked = {};
window.ask = function () {
  window.zaltor.invoke("close_window").then(
      function (v) { asked.top = {ok: true}; },
      function (e) { asked.top = {ok: false, error: e}; });
  var posted = window.webkit.messageHandlers.zaltor.postMessage(
      JSON.stringify({id: "1", key: "0".repeat(64), command: "close_window"}));
  Promise.resolve(posted).then(
      function (v) { asked.forged = {answer: v === undefined ? null : v}; },
      function () { asked.forged = {answer: null}; });
  return true;
};
)JS";

// A page that asks on demand (window.ask), and one whose frame asks for itself.
shell::AssetResponse assets(const std::string& path) {
    shell::AssetResponse r;
    if (path == "/framed.html") {
        r.body = std::string(
            "<!DOCTYPE html><html><body><script>window.framed = {};"
            "addEventListener('message', function (e) { framed = e.data; });"
            "</script><iframe src='zaltor://localhost/frame.html'></iframe>"
            "</body></html>");
    } else if (path == "/frame.html") {
        r.body = std::string("<!DOCTYPE html><html><body><script>") + asking_script +
                 "ask(); (function tell() { if (asked.top && asked.forged) "
                 "parent.postMessage(asked, '*');"
                 " else setTimeout(tell, 50); })();"
                 "</script></body></html>";
    } else {
        r.body = std::string("<!DOCTYPE html><html><body><script>") + asking_script +
                 "</script></body></html>";
    }
    return r;
}

struct Asker {
    const char* name;
    const char* label;
    bool served_over_http;  // the same page from http://localhost:<port>/ instead
    // What the page's own request gets: the bridge's refusal, or, from the main window, the
    // command handler's answer to a name it does not know.
    const char* error = "not allowed";
};

void PrintTo(const Asker& asker, std::ostream* out) {
    *out << asker.name;
}

shell::ShellParts parts(std::shared_ptr<Recorder> events) {
    auto parts = test_parts("zaltor://localhost/index.html");
    parts.config.assets = assets;
    parts.config.main_window.visible = false;
    parts.window_events = record_closing(events);
    // As the shell's command handler answers a name that is none of its commands.
    parts.commands = [](shell::App&, const std::string& command, const json&) {
        return shell::CommandReply::failure("command " + command + " not found");
    };
    return parts;
}

shell::WindowOptions splash_window(const std::string& label, const std::string& url) {
    return {.label = label,
            .url = url,
            .title = label,
            .width = 500,
            .height = 400,
            .resizable = false,
            .decorations = false,
            .application_menu = false};
}

TEST(SplashCloseRequest, TheShellsOwnSplashPageClosesItsWindowLikeTheWindowManager) {
    auto events = std::make_shared<Recorder>();
    int status = run_in_shell(
        [events] { return parts(events); },
        [events](shell::App& app) {
            ASSERT_TRUE(
                app.create_window(splash_window("splashscreen", "zaltor://localhost/splash.html")));
            ASSERT_TRUE(wait_for_page("splashscreen", "window.ask && ask()"));
            wait_for_lines(*events, 2);
            EXPECT_EQ(events->lines(), (std::vector<std::string>{"splashscreen:close_requested",
                                                                 "splashscreen:destroyed"}));
            EXPECT_EQ(app.get_window("splashscreen"), nullptr);
        });
    EXPECT_EQ(status, 0);
}

class SplashCloseRefused : public ::testing::TestWithParam<Asker> {};

TEST_P(SplashCloseRefused, TheRequestIsRefusedAndTheWindowStays) {
    const Asker asker = GetParam();
    auto events = std::make_shared<Recorder>();
    PageServer server;
    int status = run_in_shell(
        [&] {
            server.start();
            return parts(events);
        },
        [&](shell::App& app) {
            const std::string url = asker.served_over_http
                                        ? server.url("localhost", "/bridge.html")
                                        : std::string("zaltor://localhost/splash.html");
            const std::string label = asker.label;
            if (label != "main") {
                ASSERT_TRUE(app.create_window(splash_window(label, url)));
            }
            if (asker.served_over_http) {
                // The loopback server's bridge page: ask from it the same way.
                ASSERT_TRUE(wait_for_page(label, "window.results !== undefined"));
                ASSERT_TRUE(app.get_window(label)->eval(asking_script));
            }
            ASSERT_TRUE(wait_for_page(label, "window.ask && ask()"));
            ASSERT_TRUE(
                wait_for_page(label, "asked.top !== undefined && asked.forged !== undefined"));
            EXPECT_EQ(json::parse(page_json(label, "asked").value()),
                      (json{{"top", {{"ok", false}, {"error", asker.error}}},
                            {"forged", {{"answer", nullptr}}}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(events->lines().empty());
            EXPECT_NE(app.get_window(label), nullptr);
        });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Askers, SplashCloseRefused,
    ::testing::Values(Asker{"TheMainWindow", "main", false, "command close_window not found"},
                      Asker{"AnotherWindow", "other", false},
                      Asker{"AnotherOriginInTheSplashWindow", "splashscreen", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplashCloseRequest, ASubFrameOfTheSplashPageIsRefused) {
    auto events = std::make_shared<Recorder>();
    int status = run_in_shell(
        [events] { return parts(events); },
        [events](shell::App& app) {
            ASSERT_TRUE(
                app.create_window(splash_window("splashscreen", "zaltor://localhost/framed.html")));
            ASSERT_TRUE(wait_for_page("splashscreen", "framed.top !== undefined"));
            EXPECT_EQ(json::parse(page_json("splashscreen", "framed").value()),
                      (json{{"top", {{"ok", false}, {"error", "not allowed"}}},
                            {"forged", {{"answer", nullptr}}}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(events->lines().empty());
            EXPECT_NE(app.get_window("splashscreen"), nullptr);
        });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
