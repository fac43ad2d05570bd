#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "config/user_folders.h"
#include "config/window_place.h"
#include "platform/page/web_platform.h"
#include "platform/page/zoom_steps.h"
#include "platform/util/utf8_path.h"
#include "startup/load_failure_page.h"
#include "startup/shell_config.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

using zaltor::shell::ZoomStep;

TEST(WebPlatform, OriginsOfAddresses) {
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"http://localhost:8001/", "http://localhost:8001"},
        {"http://localhost:8001", "http://localhost:8001"},
        {"HTTP://LocalHost:8001/advanced_analysis?x=1#top", "http://localhost:8001"},
        {"http://localhost:08001/", "http://localhost:8001"},
        {"http://localhost:80/", "http://localhost"},
        {"https://localhost:443/a", "https://localhost"},
        {"https://localhost:8001/", "https://localhost:8001"},
        {"http://[::1]:8001/", "http://[::1]:8001"},
        {"http://[::1]/", "http://[::1]"},
        // Not an origin that can be compared.
        {"http://localhost:8001@elsewhere.example/", ""},
        {"http://user@localhost:8001/", ""},
        {"http://localhost:80x1/", ""},
        {"http:///path", ""},
        {"http://:8001/", ""},
        {"zaltor://localhost/index.html", ""},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(zaltor::shell::origin_of(c.url), c.origin) << c.url;
}

TEST(WebPlatform, OnlyTheFrontEndInTheCommandWindowIsTheFrontEnd) {
    zaltor::shell::WebPlatformConfig web;
    web.front_end_origin = "http://localhost:8001";
    struct Case {
        const char* window;
        const char* url;
        bool front_end;
    };
    const Case cases[] = {
        {"main", "http://localhost:8001/", true},
        {"main", "http://localhost:8001/standardization", true},
        {"splashscreen", "http://localhost:8001/", false},
        {"main", "zaltor://localhost/index.html", false},
        {"main", "http://127.0.0.1:8001/", false},
        {"main", "http://localhost:8002/", false},
        {"main", "https://localhost:8001/", false},
        {"main", "http://localhost:8001@example.com/", false},
        {"main", "http://example.com/?http://localhost:8001/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zaltor::shell::is_front_end_document(web, "main", c.window, c.url), c.front_end)
            << c.window << " " << c.url;
    }
    // No front end configured: nothing is.
    EXPECT_FALSE(
        zaltor::shell::is_front_end_document({}, "main", "main", "http://localhost:8001/"));
}

TEST(WebPlatform, ZoomSteps) {
    struct Case {
        double from;
        ZoomStep step;
        double to;
    };
    const Case cases[] = {
        {1.0, ZoomStep::in, 1.1},          {1.1, ZoomStep::in, 1.25},
        {1.0, ZoomStep::out, 0.9},         {0.9, ZoomStep::out, 0.8},
        {1.0999999, ZoomStep::in, 1.25},  // a level read back with rounding is that level
        {1.05, ZoomStep::in, 1.1},        // between two levels: the nearer in that direction
        {1.05, ZoomStep::out, 1.0},        {5.0, ZoomStep::in, 5.0},  // the ends stay
        {0.25, ZoomStep::out, 0.25},       {2.5, ZoomStep::reset, 1.0},
        {std::nan(""), ZoomStep::in, 1.1},  // unusable: from 100 %
        {40.0, ZoomStep::out, 0.9},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(zaltor::shell::zoom_after(c.from, c.step), c.to)
            << c.from << " step " << static_cast<int>(c.step);
    }
    // From 100 %, in then out comes back.
    EXPECT_DOUBLE_EQ(
        zaltor::shell::zoom_after(zaltor::shell::zoom_after(1.0, ZoomStep::in), ZoomStep::out),
        1.0);
}

TEST(WebPlatform, ZoomIsKeptWithThePlace) {
    zaltor::shell::WindowPlace place{{10, 20, 800, 600}, false, 1.25};
    const std::string text = zaltor::serialize_window_place(place);
    auto back = zaltor::parse_window_place(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_DOUBLE_EQ(back.value().zoom, 1.25);
    // 100 % is written as no zoom at all, the format of a file from before zooming.
    place.zoom = 1.0;
    EXPECT_EQ(zaltor::serialize_window_place(place).find("zoom"), std::string::npos);

    const std::string frame = R"("x": 1, "y": 2, "width": 3, "height": 4, "maximized": false)";
    struct Case {
        const char* zoom;
        double read;
    };
    const Case cases[] = {{"", 1.0},
                          {R"(, "zoom": 2)", 2.0},
                          {R"(, "zoom": 0.5)", 0.5},
                          {R"(, "zoom": 0)", 1.0},
                          {R"(, "zoom": 99)", 1.0},
                          {R"(, "zoom": "2")", 1.0},
                          {R"(, "zoom": -1.5)", 1.0}};
    for (const Case& c : cases) {
        auto parsed = zaltor::parse_window_place("{" + frame + c.zoom + "}");
        ASSERT_TRUE(parsed) << c.zoom << ": a bad zoom keeps the place";
        EXPECT_DOUBLE_EQ(parsed.value().zoom, c.read) << c.zoom;
    }
}

// The leave-page question shows the page's text where the engine gives one, the shell's
// otherwise; every other dialog shows the page's message as it is, an empty one included.
TEST(WebPlatform, AScriptDialogShowsThePagesTextOrTheShellsLeaveQuestion) {
    zaltor::shell::WebPlatformConfig web;
    web.leave_message = "Quitter cette page ?";
    struct Case {
        bool leave_question;
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {true, "", "Quitter cette page ?"},
        {true, "unsaved", "unsaved"},
        {false, "", ""},
        {false, "Supprimer ?", "Supprimer ?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zaltor::shell::script_dialog_text(web, c.leave_question, c.message), c.shown)
            << c.leave_question << " " << c.message;
    }
}

TEST(WebPlatform, TheEditionsConfigurationPlacesWebDataAndZoom) {
    zaltor::testing::IsolatedUserEnv user;
    zaltor::testing::TestContext t;
    const std::string subdir = t.context.edition.appdata_subdir;
    const auto& env = t.platform.environment;
    const std::filesystem::path webdata = zaltor::web_data_dir(env, subdir);
    EXPECT_EQ(webdata, zaltor::config_path(env, subdir).parent_path() / "webdata");

    // The zoom comes back even when the stored place no longer fits any monitor.
    const auto place_file = zaltor::window_place_path_for(env, subdir);
    std::filesystem::create_directories(place_file.parent_path());
    std::ofstream(place_file) << R"({"x": -9000, "y": 0, "width": 800, "height": 600,
                                    "maximized": false, "zoom": 1.5})";
    const auto config = zaltor::shell_config_for(t.context, "en");
    EXPECT_DOUBLE_EQ(config.web.main_window_zoom, 1.5);
    EXPECT_FALSE(config.main_window_place({{0, 0, 1920, 1080}}));

    EXPECT_EQ(config.web.data_dir, zaltor::path_to_utf8(webdata));
    EXPECT_EQ(config.web.cache_dir, zaltor::path_to_utf8(webdata / "cache"));
    EXPECT_EQ(config.web.display_name, t.context.edition.display_name);
    EXPECT_EQ(config.web.front_end_origin, "http://localhost:8001");
    EXPECT_EQ(config.web.cancel_label, "Cancel");
    EXPECT_EQ(config.web.leave_message, "Leave this page? Changes you made may not be saved.");
    const auto french = zaltor::shell_config_for(t.context, "fr");
    EXPECT_EQ(french.web.cancel_label, "Annuler");
    EXPECT_EQ(french.web.leave_message,
              "Quitter cette page ? Les modifications non enregistrées pourraient être perdues.");
    ASSERT_TRUE(config.web.load_failure_page);
    const std::string page = config.web.load_failure_page({"http://localhost:8001/", 500, {}});
    EXPECT_NE(page.find(">Retry<"), std::string::npos) << page;
}

TEST(WebPlatform, TheLoadFailurePageSaysWhatWentWrongInTheMenusLanguage) {
    const zaltor::LoadFailureTexts french{
        .language = "fr",
        .display_name = "Zaltor Essential",
        .accent_color_hex = zaltor::accent_color_of("cavrel"),
        .backend_log = "/home/l'équipe/<logs>/backend.log",
    };
    const std::string status =
        zaltor::load_failure_page(french, {"http://localhost:8001/", 500, {}});
    for (const char* text : {"<html lang=\"fr\">", "Réessayer", "HTTP 500",
                             "/home/l&#39;équipe/&lt;logs&gt;/backend.log", "#A0522D",
                             "data-retry=\"http://localhost:8001/\"", "<title>Zaltor Essential"}) {
        EXPECT_NE(status.find(text), std::string::npos) << text << "\n" << status;
    }
    EXPECT_EQ(status.find("<logs>"), std::string::npos);

    // A failed load says why, escaped; the English texts; no log line without a log.
    zaltor::LoadFailureTexts english = french;
    english.language = "en";
    english.backend_log.clear();
    english.accent_color_hex = "red;}</style><script>";
    const std::string failed = zaltor::load_failure_page(
        english, {"http://localhost:8001/?\"><script>", 0, "Could not connect: <refused>"});
    for (const char* text :
         {"<html lang=\"en\">", ">Retry<", "Could not connect: &lt;refused&gt;",
          "data-retry=\"http://localhost:8001/?&quot;&gt;&lt;script&gt;\"", "#0F3474"}) {
        EXPECT_NE(failed.find(text), std::string::npos) << text << "\n" << failed;
    }
    for (const char* text : {"Réessayer", "log", "Journal", "red;}"})
        EXPECT_EQ(failed.find(text), std::string::npos) << text << "\n" << failed;

    // Bytes that are not UTF-8 do not reach the page as they are.
    const std::string odd =
        zaltor::load_failure_page(english, {"http://localhost:8001/", 0, "\xff"});
    EXPECT_NE(odd.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(zaltor::accent_color_of("unknown"), "#0F3474");
}

}  // namespace
