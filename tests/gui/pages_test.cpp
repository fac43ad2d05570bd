// The embedded pages in the real shell: served by the embedded-asset origin under its policy,
// driven by the shell's events through the page bridge, read back with evaluated scripts.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell_harness.h"
#include "startup/embedded_assets.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

// The virtual display resets whenever its last client leaves, and a shell starting during the
// reset finds no display. The test program itself stays connected while the shells of the
// tests come and go, one after the other, in processes of their own.
class DisplayConnection : public ::testing::Environment {
  public:
    // run_in_shell sets ZALTOR_GUI_TEST_CHILD in the process it starts, so this extra connection
    // belongs to the parent alone. gtk_init_check reports a missing display by its return value,
    // where gtk_init would end the program.
    void SetUp() override {
        if (!std::getenv("ZALTOR_GUI_TEST_CHILD")) gtk_init_check(nullptr, nullptr);
    }
};
// The initializer is what matters: it registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const display_connection = ::testing::AddGlobalTestEnvironment(new DisplayConnection);

// Gives the form a CSP hash source uses after its sha256- prefix. The 32 digest bytes encode to 44
// characters, and EVP_EncodeBlock also writes a terminating NUL, so the buffer needs at least 45
// bytes; its return value of 44 excludes the NUL and sets the final length.
std::string sha256_base64(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    std::string out(64, '\0');
    out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, len));
    return out;
}

// Test-only pages served through the same policy function as the embedded pages: one whose
// inline script hash and style nonce are listed, one whose are not, and one with no policy.
constexpr const char* probe_script = "document.documentElement.dataset.ran = 'yes';";

// Without with_policy the header is absent and `listed` only decides the nonce attribute. With
// both flags set, header and markup agree on hash and nonce; with `listed` false the style carries
// no nonce and the header is built from the hash of a different script and a different nonce, so
// neither inline block matches.
shell::AssetResponse probe_page(bool listed, bool with_policy) {
    const std::string nonce = "dGVzdC1ub25jZS0wMTIzNDU2";
    shell::AssetResponse r;
    // The script text sits directly between its tags: a CSP hash covers the element's exact
    // content, so one added space or newline would change the hash and block the listed script as
    // well.
    r.body = std::string("<!DOCTYPE html><html><head><style") +
             (listed ? " nonce=\"" + nonce + "\"" : "") +
             ">#probe { color: rgb(1, 2, 3); }</style></head><body><p id=\"probe\">probe</p>"
             "<script>" +
             probe_script + "</script></body></html>";
    if (with_policy) {
        const std::string hash = sha256_base64(listed ? probe_script : "another script");
        r.headers.emplace_back("Content-Security-Policy",
                               page_security_policy(hash, listed ? nonce : "another-nonce"));
    }
    return r;
}

shell::AssetResponse test_assets(const std::string& path) {
    if (path == "/probe_listed.html") return probe_page(true, true);
    if (path == "/probe_unlisted.html") return probe_page(false, true);
    if (path == "/probe_no_policy.html") return probe_page(false, false);
    return serve_embedded_asset(zaltor::platform::os_platform(), path);
}

shell::ShellParts pages_parts() {
    auto parts = test_parts("zaltor://localhost/index.html");
    parts.config.assets = test_assets;
    parts.config.main_window.visible = false;
    return parts;
}

// Opens a 500 x 400 splash-like window titled `label` on an embedded page and waits for it.
shell::WindowHandle open_page(shell::App& app, const std::string& label, const std::string& page) {
    // Label and title are the same string because callers pass it on to page_json and read, which
    // look the window up by its title.
    auto window = app.create_window(shell::WindowOptions{
        .label = label,
        .url = "zaltor://localhost/" + page,
        .title = label,
        .width = 500,
        .height = 400,
        .resizable = false,
        .decorations = false,
        .application_menu = false,
    });
    // An ASSERT macro returns without a value and would not compile in this function, so a failure
    // is recorded here and the null handle lets the caller's ASSERT_TRUE stop the test.
    EXPECT_TRUE(window) << window.error();
    if (!window) return nullptr;
    // A new view may still hold an empty document that already reports 'complete', so the address
    // has to match as well.
    EXPECT_TRUE(wait_for_page(label, "location.href === 'zaltor://localhost/" + page +
                                         "' && document.readyState === 'complete'"))
        << page;
    return window.value();
}

json read(const std::string& title, const std::string& expression) {
    auto text = page_json(title, expression);
    EXPECT_TRUE(text) << text.error();
    if (!text) return nullptr;
    // With exceptions off, text that is no JSON, such as the bare undefined that page_json gives
    // for an undefined value, becomes a discarded json value; an EXPECT_EQ on it then fails
    // instead of the parser throwing.
    return json::parse(text.value(), nullptr, false);
}

// The page's texts by element id, the status line included, and the page's clock.
constexpr const char* texts_expression =
    "{ t: performance.now(), ids: ['subtitle', 'systemTag', 'statusIndicator', 'metaLeft', "
    "'footerRight', 'status'].map(function (id) { return document.getElementById(id).textContent; "
    "}) }";

// The texts once the five fixed ones equal `fixed`. The rotation may replace the status line
// from 2.7 s after the page started (first tick at 2.5 s, then a 200 ms fade).
void expect_language(const std::string& title, const std::vector<std::string>& fixed,
                     const std::string& first_message,
                     const std::vector<std::string>& language_messages) {
    json want = fixed;
    std::string check =
        "(function () { var ids = ['subtitle', 'systemTag', 'statusIndicator', "
        "'metaLeft', 'footerRight']; var want = " +
        want.dump() +
        "; return ids.every(function (id, i) { return "
        "document.getElementById(id).textContent === want[i]; }); })()";
    ASSERT_TRUE(wait_for_page(title, check)) << read(title, texts_expression).dump();
    // Status and clock come from one evaluation, so no tick can fall between them. At t = 1900 the
    // status has to be first_message itself; at t = 3100 a rotation may have happened and an entry
    // of language_messages will do.
    const json got = read(title, texts_expression);
    const std::string status = got["ids"][5];
    if (got["t"].get<double>() < 2700) {
        EXPECT_EQ(status, first_message);
    } else {
        EXPECT_NE(std::find(language_messages.begin(), language_messages.end(), status),
                  language_messages.end())
            << status;
    }
}

TEST(PagesSplash, SetLanguageSwitchesTheTextsFrenchOnlyForFr) {
    int status = run_in_shell(pages_parts, [](shell::App& app) {
        // The generic page: its markup subtitle is replaced as soon as the page loads.
        auto splash = open_page(app, "splash", "splash.html");
        ASSERT_TRUE(splash);
        const std::vector<std::string> english = {"Geochemistry and Isotopic Analysis System",
                                                  "System Boot", "Initializing", "Loading modules",
                                                  "Secure Session"};
        const std::vector<std::string> english_messages = {
            "Starting Zaltor...",         "Loading analysis modules...", "Starting local server...",
            "Connecting to databases...", "Preparing interface...",      "Almost ready..."};
        const std::vector<std::string> french_messages = {
            "Démarrage d'Zaltor...",         "Chargement des modules d'analyse...",
            "Démarrage du serveur local...", "Connexion aux bases de données...",
            "Préparation de l'interface...", "Presque prêt..."};
        expect_language("splash", english, "Starting Zaltor...", english_messages);

        ASSERT_TRUE(splash->emit("set-language", "fr"));
        expect_language("splash",
                        {"Système de géochimie et d'analyse isotopique", "Démarrage",
                         "Initialisation", "Chargement des modules", "Session sécurisée"},
                        "Démarrage d'Zaltor...", french_messages);

        // Coming from French, the English texts prove a real switch back rather than untouched
        // markup.
        ASSERT_TRUE(splash->emit("set-language", "de"));
        expect_language("splash", english, "Starting Zaltor...", english_messages);

        // A page of its own product name: the first message names it.
        auto essential = open_page(app, "essential", "splash_zaltor_essential.html");
        ASSERT_TRUE(essential);
        ASSERT_TRUE(essential->emit("set-language", "fr"));
        expect_language("essential",
                        {"Stocker, gérer, partager, certifier", "Démarrage", "Initialisation",
                         "Chargement des modules", "Session sécurisée"},
                        "Démarrage d'Zaltor Essential...", french_messages);
    });
    EXPECT_EQ(status, 0);
}

TEST(PagesSplash, RotationAdvancesEveryTickAndSwitchesToTheFirstLaunchListAfterEightSeconds) {
    int status = run_in_shell(pages_parts, [](shell::App& app) {
        auto splash = open_page(app, "splash", "splash_cavrel.html");
        ASSERT_TRUE(splash);
        // Ticks at 2.5, 5 and 7.5 s walk the normal list; the switch at 8 s makes the tick at
        // 10 s show the first-launch list's second entry.
        const std::vector<std::string> expected = {
            "Starting Cavrel...", "Loading analysis modules...", "Starting local server...",
            "Connecting to databases...", "Creating databases and configuration files..."};
        std::vector<std::string> seen;
        // The fifth text is due at about 10 s, so 14 s leaves some slack; if it does not come, the
        // loop ends and the shorter list fails the comparison.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(14);
        while (seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
            auto text = page_json("splash", "document.getElementById('status').textContent");
            // A failed read is skipped and tried again 40 ms later. A text is stored only when it
            // differs from the last one, so the sixty or so samples within a 2.5 s tick leave a
            // single entry, while a text that came back after another would be listed again and
            // fail the test.
            if (text) {
                const std::string s = json::parse(text.value());
                if (seen.empty() || seen.back() != s) seen.push_back(s);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_EQ(seen, expected);
    });
    EXPECT_EQ(status, 0);
}

TEST(PagesSplash, StatusTextsShowAndAnErrorStopsBarDotAndRotation) {
    int status = run_in_shell(pages_parts, [](shell::App& app) {
        auto splash = open_page(app, "splash", "splash_fortane.html");
        ASSERT_TRUE(splash);
        const std::string progress = "Démarrage du serveur... (3/40)";
        ASSERT_TRUE(splash->emit("loading-status", progress));
        // The text alone is not enough: while the fading class is set, the status line is still in
        // its transition.
        EXPECT_TRUE(wait_for_page(
            "splash", "document.getElementById('status').textContent === " + json(progress).dump() +
                          " && !document.getElementById('status')"
                          ".classList.contains('fading')"));
        // The bar has to have some width before the error, or the zero width checked below would
        // prove nothing.
        EXPECT_TRUE(wait_for_page(
            "splash", "document.getElementById('progressBar').getBoundingClientRect().width > 0"));

        // The newline, quotes, backslash and closing tag would show an escaping mistake on the way
        // into the page: textContent must return them unchanged, while innerText gives the
        // rendered text, where the newline has collapsed to a space.
        const std::string error = "Backend introuvable.\nChemins essayés : \"a\\b\" </script>";
        ASSERT_TRUE(splash->emit("loading-error", error));
        ASSERT_TRUE(wait_for_page("splash", "document.body.classList.contains('failed')"));
        const std::string state_expression =
            "(function () {"
            "  var s = getComputedStyle(document.getElementById('status'));"
            "  var e = document.getElementById('error');"
            "  var bar = document.getElementById('progressBar');"
            "  var dot = getComputedStyle(document.getElementById('statusDot'));"
            "  return { status: s.display, statusText: document.getElementById('status')"
            "    .textContent, error: getComputedStyle(e).display, errorText: e.textContent,"
            "    errorShown: e.innerText, bar: bar.getBoundingClientRect().width,"
            "    barAnimation: getComputedStyle(bar).animationName, dot: dot.backgroundColor,"
            "    dotAnimation: dot.animationName, glow: dot.boxShadow };"
            "})()";
        // Taken once the failed class is set, in one evaluation, so the values belong to the same
        // moment and can serve as the reference for the later comparison.
        const json after = read("splash", state_expression);
        EXPECT_EQ(after["status"], "none");
        EXPECT_EQ(after["error"], "block");
        EXPECT_EQ(after["errorText"], error);
        EXPECT_EQ(after["errorShown"], "Backend introuvable. Chemins essayés : \"a\\b\" </script>");
        EXPECT_EQ(after["bar"], 0);
        EXPECT_EQ(after["barAnimation"], "none");
        EXPECT_EQ(after["dot"], "rgb(252, 165, 165)");
        EXPECT_EQ(after["dotAnimation"], "none");
        EXPECT_EQ(after["glow"], "rgb(252, 165, 165) 0px 0px 8px 0px");

        // The rotation has stopped: a whole tick later nothing has changed.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        // 3 s is longer than a 2.5 s tick plus its 200 ms fade. The whole object is compared,
        // statusText included, so a rotation still writing to the hidden line would be caught too.
        EXPECT_EQ(read("splash", state_expression), after);

        // Later progress texts reach the hidden status line only.
        ASSERT_TRUE(splash->emit("loading-status", "plus tard"));
        EXPECT_TRUE(wait_for_page("splash",
                                  "document.getElementById('status').textContent === 'plus tard'"));
        const json later = read("splash", state_expression);
        EXPECT_EQ(later["status"], "none");
        EXPECT_EQ(later["errorText"], error);
    });
    EXPECT_EQ(status, 0);
}

TEST(PagesOrigin, AnEditionWithoutAPageGetsIndexAndShowsNoEvent) {
    int status = run_in_shell(pages_parts, [](shell::App& app) {
        auto splash = open_page(app, "splash", "splash_nosuch.html");
        ASSERT_TRUE(splash);
        EXPECT_EQ(read("splash", "document.body.innerHTML"), "Loading Zaltor...<br>");
        EXPECT_EQ(read("splash", "location.href"), "zaltor://localhost/splash_nosuch.html");
        // What counts is what the page shows afterwards, not how the delivery went.
        (void)splash->emit("loading-status", "Démarrage du serveur...");
        (void)splash->emit("loading-error", "Echec");
        // Nothing is expected to change, so there is no condition to poll; the pause gives a
        // delivered event time to act before the page is compared again.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(read("splash", "document.body.innerHTML"), "Loading Zaltor...<br>");
    });
    EXPECT_EQ(status, 0);
}

TEST(PagesPolicy, OnlyTheListedInlineScriptAndNoncedStyleApply) {
    int status = run_in_shell(pages_parts, [](shell::App& app) {
        ASSERT_TRUE(open_page(app, "listed", "probe_listed.html"));
        ASSERT_TRUE(open_page(app, "unlisted", "probe_unlisted.html"));
        ASSERT_TRUE(open_page(app, "splash", "splash_zaltor.html"));
        // The first entry shows whether the inline script ran, the second whether the inline style
        // applied; 'no' stands for the attribute an unrun script leaves unset.
        const std::string probe =
            "[document.documentElement.dataset.ran || 'no', "
            "getComputedStyle(document.getElementById('probe')).color]";
        EXPECT_EQ(read("listed", probe), json({"yes", "rgb(1, 2, 3)"}));
        const json unlisted = read("unlisted", probe);
        EXPECT_EQ(unlisted[0], "no");
        EXPECT_NE(unlisted[1], "rgb(1, 2, 3)");
        // The real page: its served nonce admits its style, its hash admits its script.
        EXPECT_EQ(read("splash", "getComputedStyle(document.body).backgroundColor"),
                  "rgb(10, 14, 26)");
        EXPECT_EQ(read("splash", "document.getElementById('status').textContent"),
                  "Starting Zaltor...");
    });
    EXPECT_EQ(status, 0);
}

TEST(PagesPolicy, AnEmbeddedPageCannotReachAnotherHost) {
    int status = run_in_shell(pages_parts, [](shell::App& app) {
        httplib::Server server;
        std::atomic<int> hits{0};
        server.Get("/hit", [&hits](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // With this header the response is readable across origins, so a refused fetch is not
            // down to the ordinary same-origin rules.
            res.set_header("Access-Control-Allow-Origin", "*");
            res.set_content("hit", "text/plain");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread serving([&server] { server.listen_after_bind(); });

        // A fetch settles after the script has returned, so the outcome goes into window.result,
        // reset to undefined first, and the test polls it. The function returns true at once, not
        // the promise.
        const std::string fetch =
            "(function () { window.result = undefined; fetch('http://127.0.0.1:" +
            std::to_string(port) +
            "/hit').then(function () { window.result = 'reached'; }, "
            "function () { window.result = 'refused'; }); return true; })()";
        // Control: without the policy the same request gets through.
        ASSERT_TRUE(open_page(app, "open", "probe_no_policy.html"));
        read("open", fetch);
        EXPECT_TRUE(wait_for_page("open", "window.result !== undefined"));
        EXPECT_EQ(read("open", "window.result"), "reached");
        EXPECT_EQ(hits.load(), 1);

        ASSERT_TRUE(open_page(app, "splash", "splash_elvarin.html"));
        // The listener has to be in place before the fetch, since the violation event is not
        // repeated for late listeners.
        read("splash",
             "(function () { document.addEventListener('securitypolicyviolation', function (e) {"
             " window.violated = e.violatedDirective; }); return true; })()");
        read("splash", fetch);
        EXPECT_TRUE(wait_for_page("splash", "window.result !== undefined"));
        EXPECT_EQ(read("splash", "window.result"), "refused");
        EXPECT_TRUE(wait_for_page("splash", "window.violated !== undefined"));
        EXPECT_EQ(read("splash", "window.violated"), "connect-src");
        // Still 1 from the control: the request was stopped before it reached the server, not
        // merely hidden from the page afterwards.
        EXPECT_EQ(hits.load(), 1);

        // stop makes listen_after_bind return, which join waits for; both must come before
        // `server` goes out of scope, as the thread uses it by reference.
        server.stop();
        serving.join();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
