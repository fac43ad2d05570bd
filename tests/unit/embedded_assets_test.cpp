/*
 * Requests embedded pages by path and checks the status, MIME type, body and
 * Content-Security-Policy that come back. The splash page tests go through serve_splash, which
 * cuts the script text and the style nonce out of the served body, so the policy can be compared
 * with what a browser would really receive. The expected script hash is computed here from that
 * text. Other tests call the policy builders directly, or compare responses with the index page,
 * which is the answer for unknown paths. The tests share constants but no mutable state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/platform.h"
#include "startup/embedded_assets.h"

namespace {

using zaltor::serve_embedded_asset;

// The policy expected for a default BackendAddress, written out in full so that a changed
// directive, source or order shows up as a failed comparison.
const std::string policy_text =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' "
    "'unsafe-inline'; img-src 'self' data: blob: http://localhost:8001; connect-src 'self' "
    "http://localhost:8001 ws://localhost:8001; font-src 'self' data:";

// The same eight pages have a row in SplashPagesCarryTheirOwnValues. Nothing ties the two lists
// together, so a new page belongs in both to get the policy checks and the value checks.
const char* const splash_pages[] = {
    "splash_zaltor.html",   "splash_zaltor_essential.html",
    "splash_brenwick.html", "splash_dovanne.html",
    "splash_cavrel.html",   "splash_elvarin.html",
    "splash_fortane.html",  "splash.html",
};

// Names are compared exactly, case included. A missing or repeated header is recorded as a
// failure, but the test goes on with an empty string or the last value found.
std::string header(const zaltor::shell::AssetResponse& r, const std::string& name) {
    std::string value;
    int count = 0;
    for (const auto& [n, v] : r.headers) {
        if (n == name) {
            value = v;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << name;
    return value;
}

// The digest through the operating system's services, not the page generator's own code.
std::string sha256_base64(const std::string& text) {
    const zaltor::platform::Platform platform = zaltor::platform::os_platform();
    auto hash = platform.sha256();
    hash->update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return platform.base64(hash->finish());
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// What a splash page was served with: its script text, the nonce of its style element, and
// the policy it came with.
struct Served {
    std::string script;
    std::string nonce;
    std::string policy;
};

// Problems are recorded with EXPECT and ADD_FAILURE because the fatal ASSERT macros cannot be used
// in a function that returns a value. A caller may therefore get a Served with empty fields after
// a failure.
Served serve_splash(const std::string& name) {
    const auto r = serve_embedded_asset(zaltor::platform::os_platform(), "/" + name);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mime_type, "text/html");
    // The needle leaves out the closing bracket so that an element with attributes is counted as
    // well. A second script or style would not be covered by the one hash or nonce compared later.
    EXPECT_EQ(count_of(r.body, "<script"), 1u) << name;
    EXPECT_EQ(count_of(r.body, "<style"), 1u) << name;
    Served s;
    s.policy = header(r, "Content-Security-Policy");
    const auto open = r.body.find("<script>");
    const auto close = r.body.find("</script>");
    if (open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << name << ": no script element";
        return s;
    }
    // 8 is the length of "<script>". With the opening tag at 100 and the closing tag at 150, this
    // takes 42 characters from 108. Whitespace next to the tags is kept, since the hash covers the
    // exact text between them.
    s.script = r.body.substr(open + 8, close - open - 8);
    std::smatch m;
    // The match refers to characters inside r.body, which outlives it here. The character class is
    // the standard base64 alphabet with its padding.
    if (std::regex_search(r.body, m, std::regex("<style nonce=\"([A-Za-z0-9+/=]+)\">")))
        s.nonce = m[1];
    else
        ADD_FAILURE() << name << ": no nonce on the style element";
    return s;
}

TEST(EmbeddedAssets, BasePolicyIsTheShellPolicyText) {
    EXPECT_EQ(zaltor::content_security_policy(zaltor::BackendAddress{}), policy_text);
    // Built from the address it is given.
    zaltor::BackendAddress elsewhere;
    // Host and port both differ from the defaults, so a value left fixed in img-src, or in the
    // http or ws source of connect-src, would fail the comparison.
    elsewhere.local_host = "127.0.0.2";
    elsewhere.port = 9123;
    EXPECT_EQ(zaltor::content_security_policy(elsewhere),
              "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src "
              "'self' 'unsafe-inline'; img-src 'self' data: blob: http://127.0.0.2:9123; "
              "connect-src 'self' http://127.0.0.2:9123 ws://127.0.0.2:9123; font-src 'self' "
              "data:");
    // index.html has neither script nor style: it is sent the policy as it is.
    const auto r = serve_embedded_asset(zaltor::platform::os_platform(), "/index.html");
    EXPECT_EQ(header(r, "Content-Security-Policy"), policy_text);
}

TEST(EmbeddedAssets, SplashPolicyListsTheServedScriptHashAndTheStyleNonce) {
    for (const char* name : splash_pages) {
        SCOPED_TRACE(name);
        const Served s = serve_splash(name);
        // The hash and nonce come from the served body, not from the policy, so the comparison
        // fails if the header was made for other script text or another nonce. Browsers would then
        // refuse the page's own script or style, because 'unsafe-inline' is ignored once a hash or
        // nonce is listed.
        const std::string expected =
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-" +
            sha256_base64(s.script) + "'; style-src 'self' 'unsafe-inline' 'nonce-" + s.nonce +
            "'; img-src 'self' data: blob: http://localhost:8001; connect-src 'self' "
            "http://localhost:8001 ws://localhost:8001; font-src 'self' data:";
        EXPECT_EQ(s.policy, expected);
        // Base64 turns three bytes into four characters, so 24 characters carry 16 to 18 random
        // bytes, depending on padding.
        EXPECT_EQ(s.nonce.size(), 24u);
    }
}

TEST(EmbeddedAssets, EachServeGetsAFreshNonce) {
    const Served a = serve_splash("splash_cavrel.html");
    const Served b = serve_splash("splash_cavrel.html");
    EXPECT_NE(a.nonce, b.nonce);
    // The script has to stay identical between serves: the nonce may change, but nothing that
    // varies per request may enter the hashed text.
    EXPECT_EQ(a.script, b.script);
}

TEST(EmbeddedAssets, PolicyAddsSourcesToTheirOwnDirectives) {
    // An empty hash and nonce add no source at all, rather than an empty 'sha256-' or 'nonce-'
    // entry.
    EXPECT_EQ(zaltor::page_security_policy("", ""), policy_text);
    const std::string p = zaltor::page_security_policy("H", "N");
    // The semicolon in the searched text shows that the new source ends its own directive. The
    // counts below rule out a second copy in another one.
    EXPECT_NE(p.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-H';"),
              std::string::npos);
    EXPECT_NE(p.find("style-src 'self' 'unsafe-inline' 'nonce-N';"), std::string::npos);
    EXPECT_EQ(count_of(p, "'sha256-"), 1u);
    EXPECT_EQ(count_of(p, "'nonce-"), 1u);
}

TEST(EmbeddedAssets, PathsTheOriginDoesNotHoldGetIndex) {
    const auto index = serve_embedded_asset(zaltor::platform::os_platform(), "/index.html");
    // Fatal, because the comparisons below use this body as their reference.
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.body,
              "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
              "<body>Loading Zaltor...<br></body></html>");
    // Lookup is by exact path: queries and fragments are not stripped, dot segments and double
    // slashes are not resolved, case matters and the leading slash is required. A miss is answered
    // with status 200 and the index page, not with an error.
    const char* const others[] = {
        "/",
        "",
        "/splash_unknown.html",
        "/splash_cavrel.html?lang=fr",
        "/splash_cavrel.html#x",
        "/../splash_cavrel.html",
        "/./splash_cavrel.html",
        "//splash_cavrel.html",
        "/public/splash_cavrel.html",
        "/SPLASH_CAVREL.HTML",
        "splash_cavrel.html",
        "/splash_cavrel.html/",
        "/splash.template.html",
        "/splash_pages.json",
    };
    for (const char* path : others) {
        SCOPED_TRACE(path);
        const auto r = serve_embedded_asset(zaltor::platform::os_platform(), path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.mime_type, "text/html");
        EXPECT_EQ(r.body, index.body);
        EXPECT_EQ(header(r, "Content-Security-Policy"), policy_text);
    }
    // The explicit length keeps the final NUL: 19 characters of path plus one. As a plain C string
    // in the list above, it would end before the NUL and name a real page.
    EXPECT_EQ(serve_embedded_asset(zaltor::platform::os_platform(),
                                   std::string("/splash_cavrel.html\0", 20))
                  .body,
              index.body);
}

// The values each page takes from its row and its theme.
TEST(EmbeddedAssets, SplashPagesCarryTheirOwnValues) {
    struct Row {
        const char* name;
        const char* title;
        const char* edition_label;
        const char* bg_deep;
        const char* cyan;
    };
    const Row rows[] = {
        {"splash_zaltor.html", "Zaltor", "Pro Edition", "#0a0e1a", "#5B85D4"},
        {"splash_zaltor_essential.html", "Zaltor Essential", "Essential Edition — Free", "#E8EEF7",
         "#3B6BC7"},
        {"splash_brenwick.html", "Brenwick", "Compliance and Traceability Vertical", "#0a0e1a",
         "#7DA68A"},
        {"splash_dovanne.html", "Dovanne", "Petroleum and Environmental Vertical", "#0a0e1a",
         "#7A8DA3"},
        {"splash_cavrel.html", "Cavrel", "Geology Vertical", "#0a0e1a", "#D49B7A"},
        {"splash_elvarin.html", "Elvarin", "Continuous Monitoring Vertical", "#0a0e1a", "#71D4BD"},
        {"splash_fortane.html", "Fortane", "Defense and Intelligence Vertical", "#0a0e1a",
         "#C26173"},
        {"splash.html", "Zaltor", "Pelstrom Engine", "#0a0e1a", "#22d3ee"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string body =
            serve_embedded_asset(zaltor::platform::os_platform(), std::string("/") + row.name).body;
        // Matching the whole element keeps "Zaltor" from being satisfied by the "Zaltor Essential"
        // page.
        EXPECT_NE(body.find(std::string("<title>") + row.title + "</title>"), std::string::npos);
        EXPECT_NE(body.find(std::string(row.title) + " · <span class=\"edition\">" +
                            row.edition_label + "</span>"),
                  std::string::npos);
        EXPECT_NE(body.find(std::string("--bg-deep: ") + row.bg_deep + ";"), std::string::npos);
        EXPECT_NE(body.find(std::string("--cyan-400: ") + row.cyan + ";"), std::string::npos);
        // A leftover "{{" would mean that a template placeholder was never filled in.
        EXPECT_EQ(body.find("{{"), std::string::npos);
    }
}

TEST(EmbeddedAssets, EnginesHandTextOnAsUtf8UnlessTheProviderNamesACharacterSet) {
    const std::pair<const char*, const char*> cases[] = {
        {"text/html", "text/html; charset=utf-8"},
        {"text/css", "text/css; charset=utf-8"},
        {"text/plain; charset=iso-8859-1", "text/plain; charset=iso-8859-1"},
        {"application/javascript", "application/javascript"},
        {"image/svg+xml", "image/svg+xml"},
        {"font/woff2", "font/woff2"},
    };
    // The suffix is added to text types that name no charset. An existing charset is kept, and
    // types outside text/, JavaScript and SVG included, pass through unchanged.
    for (const auto& [given, handed] : cases) {
        zaltor::shell::AssetResponse response;
        response.mime_type = given;
        EXPECT_EQ(response.content_type(), handed) << given;
    }
}

}  // namespace
