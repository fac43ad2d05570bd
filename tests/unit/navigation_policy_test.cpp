// The main window's page stays on the front end: which navigations it follows, which go to the
// desktop's handler, which responses it shows or saves; other windows and sub-frames keep the
// engine's rules.
#include "platform/page/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/page/external_open.h"

namespace zaltor::shell {
namespace {

ShellConfig held_config() {
    ShellConfig config;
    config.asset_scheme = "zaltor";
    config.external_open_pattern = std::string(external_open_rule);
    config.front_end_url = "http://localhost:8001/";
    config.main_window.label = "main";
    return config;
}

const char* name(NavigationVerdict verdict) {
    switch (verdict) {
        case NavigationVerdict::allow:
            return "allow";
        case NavigationVerdict::open_externally:
            return "open_externally";
        case NavigationVerdict::refuse:
            return "refuse";
    }
    return "?";
}

TEST(NavigationPolicy, TheMainWindowFollowsOnlyTheFrontEndAndSendsAdmittedAddressesOutside) {
    using F = NavigationFrame;
    using C = NavigationCause;
    using V = NavigationVerdict;
    struct Case {
        F frame;
        C cause;
        std::string url;
        V verdict;
    };
    const Case cases[] = {
        // The front end and the shell's own pages, whatever the cause.
        {F::top_level, C::script, "http://localhost:8001/", V::allow},
        {F::top_level, C::redirect, "http://localhost:8001/login?next=/", V::allow},
        {F::top_level, C::form, "http://LOCALHOST:8001/save", V::allow},
        {F::top_level, C::history, "http://user@localhost:8001/#x", V::allow},
        {F::unknown, C::link, "http://localhost:8001/page", V::allow},
        {F::top_level, C::script, "zaltor://localhost/index.html", V::allow},
        // Another port, host, scheme or spelling of the loopback is not the front end.
        {F::top_level, C::redirect, "http://localhost:9999/", V::refuse},
        {F::top_level, C::link, "http://localhost:9999/", V::open_externally},
        {F::top_level, C::form, "http://localhost:9999/", V::refuse},
        {F::top_level, C::history, "http://localhost:9999/", V::refuse},
        {F::top_level, C::script, "http://127.0.0.1:8001/", V::refuse},
        {F::top_level, C::redirect, "http://[::1]:8001/", V::refuse},
        {F::top_level, C::redirect, "https://localhost:8001/", V::refuse},
        {F::top_level, C::redirect, "http://localhost:8001.evil/", V::refuse},
        {F::top_level, C::redirect, "http://localhost:8001@evil.example/", V::refuse},
        {F::top_level, C::redirect, "http://localhost/", V::refuse},
        {F::top_level, C::redirect, "zaltor://evil/index.html", V::refuse},
        // Admitted addresses outside, only for a link, or a script's mail or telephone address.
        {F::top_level, C::link, "https://example.com/doc", V::open_externally},
        {F::top_level, C::script, "https://example.com/doc", V::refuse},
        {F::top_level, C::script, "mailto:someone@example.com", V::open_externally},
        {F::top_level, C::link, "mailto:someone@example.com", V::open_externally},
        {F::top_level, C::script, "tel:0123", V::open_externally},
        {F::top_level, C::redirect, "https://example.com/", V::refuse},
        {F::top_level, C::redirect, "mailto:someone@example.com", V::refuse},
        {F::top_level, C::form, "https://example.com/search", V::refuse},
        // What the rule does not admit stays out.
        {F::top_level, C::script, "file:///home/me/notes.txt", V::refuse},
        {F::top_level, C::link, "ftp://example.com/f", V::refuse},
        {F::top_level, C::script, "about:blank", V::refuse},
        {F::top_level, C::script, "data:text/html,<p>x", V::refuse},
        {F::top_level, C::script, "", V::refuse},
        {F::top_level, C::script, "not an address", V::refuse},
        // Sub-frames keep their rules.
        {F::sub_frame, C::script, "https://maps.example/embed", V::allow},
        {F::sub_frame, C::redirect, "http://localhost:9999/", V::allow},
        // An engine that cannot tell the frame: frame loads go on (the response decides), a
        // link is the user's, frame content stays, other schemes are decided at once.
        {F::unknown, C::script, "https://maps.example/embed", V::allow},
        {F::unknown, C::redirect, "http://localhost:9999/", V::allow},
        {F::unknown, C::link, "https://example.com/doc", V::open_externally},
        {F::unknown, C::link, "http://localhost:9999/", V::open_externally},
        {F::unknown, C::script, "about:blank", V::allow},
        {F::unknown, C::script, "data:text/html,<p>x", V::allow},
        {F::unknown, C::script, "blob:http://localhost:8001/1234", V::allow},
        {F::unknown, C::link, "mailto:someone@example.com", V::open_externally},
        {F::unknown, C::redirect, "mailto:someone@example.com", V::refuse},
        {F::unknown, C::script, "file:///home/me/notes.txt", V::refuse},
        {F::unknown, C::link, "javascript-like:thing", V::refuse},
    };
    const ShellConfig config = held_config();
    for (const Case& c : cases) {
        const V got = decide_navigation(
            config, {.window_label = "main", .frame = c.frame, .cause = c.cause, .url = c.url});
        EXPECT_STREQ(name(got), name(c.verdict)) << c.url << " frame " << static_cast<int>(c.frame)
                                                 << " cause " << static_cast<int>(c.cause);
    }
}

TEST(NavigationPolicy, NewWindowsNeverOpenInsideTheShell) {
    const ShellConfig config = held_config();
    struct Case {
        std::string window;
        std::string url;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"main", "https://example.com/", NavigationVerdict::open_externally},
        {"main", "mailto:someone@example.com", NavigationVerdict::open_externally},
        {"main", "http://localhost:8001/other", NavigationVerdict::open_externally},
        {"main", "file:///etc/passwd", NavigationVerdict::refuse},
        {"main", "about:blank", NavigationVerdict::refuse},
        {"splashscreen", "https://example.com/", NavigationVerdict::open_externally},
        {"splashscreen", "zaltor://localhost/index.html", NavigationVerdict::refuse},
    };
    for (const Case& c : cases) {
        const auto got =
            decide_navigation(config, {.window_label = c.window, .new_window = true, .url = c.url});
        EXPECT_STREQ(name(got), name(c.verdict)) << c.window << " " << c.url;
    }
}

TEST(NavigationPolicy, OtherWindowsAndAShellWithoutAFrontEndAreNotHeld) {
    ShellConfig config = held_config();
    const NavigationRequest elsewhere{.window_label = "splashscreen",
                                      .cause = NavigationCause::redirect,
                                      .url = "http://localhost:9999/"};
    EXPECT_EQ(decide_navigation(config, elsewhere), NavigationVerdict::allow);
    EXPECT_TRUE(may_show_top_level(config, "splashscreen", "file:///tmp/x"));
    EXPECT_FALSE(may_show_top_level(config, "main", "file:///tmp/x"));
    EXPECT_TRUE(may_show_top_level(config, "main", "http://localhost:8001/x"));

    config.front_end_url.clear();
    EXPECT_EQ(decide_navigation(config, {.window_label = "main",
                                         .cause = NavigationCause::redirect,
                                         .url = "http://localhost:9999/"}),
              NavigationVerdict::allow);
    EXPECT_EQ(decide_document(config, {.window_label = "main",
                                       .url = "http://localhost:9999/",
                                       .mime_type = "application/pdf"}),
              DocumentVerdict::show);
}

TEST(NavigationPolicy, TheMainWindowShowsOnlyTheFrontEndsPagesAndSavesWhatItCannotShow) {
    using V = DocumentVerdict;
    struct Case {
        std::string window;
        std::string url;
        std::string mime;
        bool attachment;
        V verdict;
    };
    const Case cases[] = {
        {"main", "http://localhost:8001/", "text/html", false, V::show},
        {"main", "http://localhost:8001/x.xhtml", "APPLICATION/XHTML+XML", false, V::show},
        {"main", "zaltor://localhost/index.html", "text/html", false, V::show},
        {"main", "http://localhost:8001/report.pdf", "application/pdf", false, V::download},
        {"main", "http://localhost:8001/export", "text/html", true, V::download},
        {"main", "http://localhost:8001/data.csv", "text/csv", false, V::download},
        {"main", "http://localhost:8001/photo.png", "image/png", false, V::download},
        {"main", "http://localhost:8001/unknown", "", false, V::download},
        {"main", "http://localhost:9999/", "text/html", false, V::refuse},
        {"main", "http://localhost:9999/x.pdf", "application/pdf", true, V::refuse},
        {"main", "https://example.com/", "text/html", false, V::refuse},
        {"splashscreen", "http://localhost:9999/", "application/pdf", false, V::show},
    };
    const ShellConfig config = held_config();
    for (const Case& c : cases) {
        EXPECT_EQ(decide_document(config, {.window_label = c.window,
                                           .url = c.url,
                                           .mime_type = c.mime,
                                           .attachment = c.attachment}),
                  c.verdict)
            << c.window << " " << c.url << " " << c.mime;
    }
}

}  // namespace
}  // namespace zaltor::shell
