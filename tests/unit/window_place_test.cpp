#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "backend/window_events.h"
#include "config/config_store.h"
#include "config/edition.h"
#include "config/window_place.h"
#include "platform/util/utf8_path.h"
#include "startup/shell_config.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

using zaltor::shell::Rect;
using zaltor::shell::WindowPlace;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string, not as an error.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool same(const WindowPlace& a, const WindowPlace& b) {
    return a.frame.x == b.frame.x && a.frame.y == b.frame.y && a.frame.width == b.frame.width &&
           a.frame.height == b.frame.height && a.maximized == b.maximized;
}

TEST(WindowPlace, TextRoundTripAndRefusals) {
    // The negative x is deliberate input: a monitor to the left of the primary one has negative
    // coordinates, so they must survive the round trip.
    const WindowPlace place{{-20, 35, 1280, 720}, true};
    const std::string text = zaltor::serialize_window_place(place);
    EXPECT_EQ(text,
              "{\n  \"x\": -20,\n  \"y\": 35,\n  \"width\": 1280,\n  \"height\": 720,\n"
              "  \"maximized\": true\n}\n");
    auto back = zaltor::parse_window_place(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(same(back.value(), place));

    // Each text is refused as a whole; no field is replaced by a default. The large x does not fit
    // in 32 bits, and the last entry repeats "x" with the same value, so even a harmless duplicate
    // key makes the text unusable.
    const std::vector<std::string> unusable = {
        "",
        "[]",
        "not json",
        R"({"x": 1, "y": 2, "width": 3, "height": 4})",                        // no maximized
        R"({"x": 1, "y": 2, "width": 3, "height": 4, "maximized": 1})",        // not a boolean
        R"({"x": 1.5, "y": 2, "width": 3, "height": 4, "maximized": false})",  // not an integer
        R"({"x": "1", "y": 2, "width": 3, "height": 4, "maximized": false})",
        R"({"x": 1, "y": 2, "width": 0, "height": 4, "maximized": false})",  // empty window
        R"({"x": 1, "y": 2, "width": 3, "height": -4, "maximized": false})",
        R"({"x": 99999999999, "y": 2, "width": 3, "height": 4, "maximized": false})",
        R"({"x": 1, "x": 1, "y": 2, "width": 3, "height": 4, "maximized": false})",
    };
    for (const auto& t : unusable) EXPECT_FALSE(zaltor::parse_window_place(t)) << t;
}

TEST(WindowPlace, KeptOnlyWhenItLiesWithinAMonitor) {
    // Two monitors side by side; the first has a 30 px panel at the top.
    const std::vector<Rect> areas = {{0, 30, 1920, 1050}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        Rect frame;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"inside the first", {100, 100, 1400, 900}, true},
        {"exactly the first work area", {0, 30, 1920, 1050}, true},
        {"inside the second", {2000, 10, 1000, 800}, true},
        {"under the panel", {100, 0, 800, 600}, false},
        {"across both monitors", {1500, 100, 1000, 600}, false},
        {"off to the left", {-3000, 100, 800, 600}, false},
        {"below every monitor", {100, 5000, 800, 600}, false},
        {"larger than any monitor", {0, 30, 4000, 3000}, false},
        {"far off without overflow", {2147483000, 2147483000, 2000, 2000}, false},
        {"exactly the smallest usable size", {100, 100, 800, 500}, true},
        {"a strip of 1 x 1", {100, 100, 1, 1}, false},
        {"narrower than the minimum", {100, 100, 799, 600}, false},
        {"lower than the minimum", {100, 100, 1000, 499}, false},
    };
    for (const auto& c : cases) {
        const auto kept = zaltor::place_that_fits({c.frame, false}, areas);
        EXPECT_EQ(kept.has_value(), c.kept) << c.what;
    }
    EXPECT_FALSE(zaltor::place_that_fits({{0, 0, 10, 10}, false}, {}));

    // On a screen smaller than the minimum, the screen's own size is the least.
    const std::vector<Rect> small = {{0, 0, 640, 480}};
    EXPECT_TRUE(zaltor::place_that_fits({{0, 0, 640, 480}, false}, small));
    EXPECT_FALSE(zaltor::place_that_fits({{0, 0, 639, 480}, false}, small));
}

TEST(WindowPlace, UsableMinimumIsTheScreenWhereTheScreenIsSmaller) {
    using zaltor::shell::Size;
    struct Case {
        const char* what;
        std::vector<Rect> areas;
        Size expected;
    };
    const std::vector<Case> cases = {
        {"no monitor known", {}, {800, 500}},
        {"a large screen", {{0, 0, 1920, 1080}}, {800, 500}},
        {"a short screen", {{0, 0, 1024, 400}}, {800, 400}},
        {"a narrow screen", {{0, 0, 600, 900}}, {600, 500}},
        {"the largest of two monitors", {{0, 0, 640, 480}, {640, 0, 1280, 1024}}, {800, 500}},
    };
    for (const auto& c : cases) {
        const Size got = zaltor::shell::usable_minimum(zaltor::main_window_minimum, c.areas);
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
}

TEST(WindowPlace, StoredAtTheMainWindowCloseAndChosenAtTheNextStart) {
    zaltor::testing::IsolatedUserEnv user;
    zaltor::testing::TestContext t;
    const std::string subdir = t.context.edition.appdata_subdir;
    const zaltor::platform::Environment& env = t.platform.environment;
    const auto file = zaltor::window_place_path_for(env, subdir);
    EXPECT_EQ(file.parent_path(), zaltor::config_path(env, subdir).parent_path());
    EXPECT_EQ(file.filename(), "window.json");

    // Built once, before anything is stored, and asked again after each change below. The answers
    // follow the file's current content, so main_window_place has to read it at each call.
    const zaltor::shell::ShellConfig config = zaltor::shell_config_for(t.context);
    ASSERT_TRUE(config.main_window_place);
    const std::vector<Rect> screen = {{0, 0, 1920, 1080}};
    EXPECT_FALSE(config.main_window_place(screen)) << "nothing stored yet";

    // The user closes the main window: its place is stored before the process ends.
    zaltor::testing::FakeApp app;
    auto main = app.window("main");
    main->reported_place = WindowPlace{{200, 150, 1000, 700}, true};
    ::testing::internal::CaptureStdout();
    // In the test context the process exit is an ExitCalled exception, which lets the test go on
    // after the close and look at what was stored before it.
    EXPECT_THROW(zaltor::on_window_event(t.context, app, *main,
                                         {zaltor::shell::WindowEventKind::close_requested}),
                 zaltor::testing::ExitCalled);
    ::testing::internal::GetCapturedStdout();
    // The stored frame ends at x 200 + 1000 = 1200 and y 150 + 700 = 850, inside 1920 by 1080. On
    // the 1024 by 768 screen tried further down, both edges lie outside.
    auto chosen = config.main_window_place(screen);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(same(*chosen, *main->reported_place));
    EXPECT_FALSE(std::filesystem::exists(zaltor::config_path(env, subdir)))
        << "config.json is never written for the window";

    // A smaller screen at the next start: the stored place no longer fits.
    EXPECT_FALSE(config.main_window_place({{0, 0, 1024, 768}}));

    // An unreadable file reads as nothing stored.
    { std::ofstream(file, std::ios::trunc) << "{\"x\": "; }
    EXPECT_FALSE(config.main_window_place(screen));

    // A window that cannot tell its place leaves the file alone.
    zaltor::testing::FakeWindow silent("main");
    // No reported_place was set on this window, unlike on main. The broken text must still be
    // there afterwards, which shows the file was not rewritten.
    zaltor::remember_main_window_place(t.context, silent);
    EXPECT_EQ(read_all(file), "{\"x\": ");

    // A place that cannot be written is reported and changes nothing else.
    std::filesystem::remove(file);
    // A directory now occupies the file's path, so the write that follows cannot succeed. The
    // window still reports a valid place, which leaves the write as the only step to fail.
    std::filesystem::create_directory(file);
    ::testing::internal::CaptureStderr();
    zaltor::remember_main_window_place(t.context, *main);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[App] Position de la fenetre non enregistree (", 0), 0u) << err;
}

TEST(WindowPlace, IdentityNamesTheEditionAndItsIcons) {
    zaltor::testing::TestContext t;
    t.context.edition.id = "cavrel";
    t.context.exe_dir = std::filesystem::path("/opt/zaltor/cavrel");
    const auto config = zaltor::shell_config_for(t.context);
    EXPECT_EQ(config.application_id, "com.zaltor.cavrel");
    ASSERT_FALSE(config.icon_files.empty());
    const std::string icons = zaltor::path_to_utf8(*t.context.exe_dir / "icons");
    // Each icon path has to start with the icons folder beside the executable; the check that the
    // list is not empty keeps this loop from passing without testing anything.
    for (const auto& icon : config.icon_files) EXPECT_EQ(icon.rfind(icons, 0), 0u) << icon;
    // The rest is the shell's own configuration.
    EXPECT_EQ(config.main_window.width, 1400);
    EXPECT_EQ(config.main_window.height, 900);
    EXPECT_TRUE(config.main_window.centered);
}

}  // namespace
