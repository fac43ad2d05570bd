// The generated splash pages in the shell's splash window: what they show of a failure sent
// before they listen, and their way out (the close button and Escape).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/platform.h"
#include "shell_harness.h"
#include "startup/embedded_assets.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

struct Exit {
    const char* name;
    const char* page;
    const char* language;  // sent with set-language, or empty for none
    const char* action;    // script that asks the way out
    const char* button;
    // Compared as text with what getComputedStyle returns, so it must have the form "rgb(185, 28,
    // 28)", spaces included, and not a hex value.
    const char* error_colour;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Exit.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Exit& exit, std::ostream* out) {
    *out << exit.name;
}

class SplashPageExit : public ::testing::TestWithParam<Exit> {};

// Runs one page through a whole failure: messages sent before the page loads, an Escape that must
// do nothing, the error, and then the way out under test. The recorder is read twice, once to show
// that nothing has closed yet and once for the exact order of the closing events.
TEST_P(SplashPageExit, AnEarlyErrorShowsWithACloseButtonThatClosesTheSplash) {
    const Exit exit = GetParam();
    auto events = std::make_shared<Recorder>();
    auto parts = [events] {
        auto parts = test_parts("zaltor://localhost/index.html");
        parts.config.assets = [](const std::string& path) {
            return serve_embedded_asset(platform::os_platform(), path);
        };
        parts.config.main_window.visible = false;
        parts.window_events = record_closing(events);
        return parts;
    };
    int status = run_in_shell(parts, [&](shell::App& app) {
        auto splash = app.create_window({.label = "splashscreen",
                                         .url = std::string("zaltor://localhost/") + exit.page,
                                         .title = "splashscreen",
                                         .width = 500,
                                         .height = 400,
                                         .resizable = false,
                                         .decorations = false,
                                         .application_menu = false});
        // A failed ASSERT leaves only this lambda, not the test, so the exit status is still
        // checked below.
        ASSERT_TRUE(splash);
        // All sent at once, long before the page has loaded and listens.
        if (exit.language[0]) {
            ASSERT_TRUE(splash.value()->emit("set-language", exit.language));
        }
        ASSERT_TRUE(splash.value()->emit("loading-status", "Vérification..."));
        // Before a failure, Escape leaves nothing.
        ASSERT_TRUE(wait_for_page("splashscreen", "document.readyState === 'complete'"));
        // eval returns after the script has run, and dispatchEvent calls its listeners
        // synchronously, so this Escape has been handled before the error is sent.
        ASSERT_TRUE(splash.value()->eval(
            "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))"));
        const std::string error = "Manifeste introuvable.";
        ASSERT_TRUE(splash.value()->emit("loading-error", error));
        // The class is the sign that the page has handled the error. Reading the elements sooner
        // could find them unfilled.
        ASSERT_TRUE(wait_for_page("splashscreen", "document.body.classList.contains('failed')",
                                  std::chrono::milliseconds(3000)));
        // An element that is not displayed has a bounding box of height 0, so buttonShown would be
        // false for a button that exists but is hidden.
        auto shown = page_json("splashscreen",
                               "(function () { var b = document.getElementById('closeButton');"
                               " var e = document.getElementById('error');"
                               " return { error: e.innerText, colour: getComputedStyle(e).color,"
                               " button: b.innerText, buttonShown: b.getBoundingClientRect()"
                               ".height > 0, focused: document.activeElement === b }; })()");
        ASSERT_TRUE(shown);
        EXPECT_EQ(json::parse(shown.value()), (json{{"error", error},
                                                    {"colour", exit.error_colour},
                                                    {"button", exit.button},
                                                    {"buttonShown", true},
                                                    {"focused", true}}));
        // Covers the earlier Escape as well as the error: neither may have closed the window or
        // even asked to.
        EXPECT_TRUE(events->lines().empty());

        // The page may be gone before the evaluation reports back: the window closes under it.
        splash.value()->eval_detached(exit.action);
        wait_for_lines(*events, 2);
        EXPECT_EQ(events->lines(), (std::vector<std::string>{"splashscreen:close_requested",
                                                             "splashscreen:destroyed"}));
    });
    EXPECT_EQ(status, 0);
}

// The event does not bubble, so listeners on the document hear it, but none on the elements inside
// it do.
constexpr const char* escape =
    "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))";
constexpr const char* click = "document.getElementById('closeButton').click()";

// The rows vary page, language and way out together instead of trying each combination. The row
// with an empty language sends no set-language and expects the page's own default, "Close". The
// names become part of the test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Pages, SplashPageExit,
    ::testing::Values(Exit{"EssentialLightFrenchEscape", "splash_zaltor_essential.html", "fr",
                           escape, "Fermer", "rgb(185, 28, 28)"},
                      Exit{"EssentialLightEnglishButton", "splash_zaltor_essential.html", "", click,
                           "Close", "rgb(185, 28, 28)"},
                      Exit{"DarkFrenchButton", "splash_fortane.html", "fr", click, "Fermer",
                           "rgb(252, 165, 165)"},
                      Exit{"GenericEnglishEscape", "splash.html", "en", escape, "Close",
                           "rgb(252, 165, 165)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zaltor::gui_test
