// What pages receive from the shell: events with any text, and the embedded pages' security
// policy in the real web view.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "page_server.h"
#include "shell_harness.h"
#include "startup/embedded_assets.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

// Three listeners share one event and the middle one throws. The first collects each payload and
// the third keeps the latest, so window.last shows whether delivery goes on past the failure.
shell::AssetResponse listening_page(const std::string&) {
    shell::AssetResponse r;
    r.body = R"(<!DOCTYPE html><html><body><script>
window.received = [];
window.zaltor.listen("payload", function (p) { received.push(p); });
window.zaltor.listen("payload", function () { throw new Error("a failing listener"); });
window.zaltor.listen("payload", function (p) { window.last = p; });
</script></body></html>)";
    return r;
}

TEST(PageEvents, EmittedPayloadsArriveUnchangedWhateverTheirCharacters) {
    // Gathers text that would break a payload pasted carelessly into a script: both quote kinds,
    // backslashes, line ends, the separators U+2028 and U+2029, a closing script tag and template
    // syntax. If the embedded script ran, window.hacked would be set.
    const std::string tricky =
        "quote \" apostrophe ' backslash \\ \\\" newline \n return \r tab \t "
        "separators \u2028 \u2029 </script><script>window.hacked = 1</script> <!-- "
        "${template} `tick` é 😀 \\u2028 end";
    int status = run_in_shell(
        [] {
            auto parts = test_parts("zaltor://localhost/listen.html");
            parts.config.assets = listening_page;
            return parts;
        },
        [&](shell::App& app) {
            auto main = app.get_window("main");
            // The page's listeners must exist before the first emit, because an event without a
            // listener is lost.
            ASSERT_TRUE(wait_for_page("main", "window.received"));
            EXPECT_TRUE(main->emit("payload", tricky));
            // Emitting without a listener still reports success, and nothing is kept for later.
            EXPECT_TRUE(main->emit("unheard", "nobody listens: lost"));
            EXPECT_TRUE(main->emit("payload", ""));
            // The byte FF never occurs in valid UTF-8. It is expected to arrive as the replacement
            // character U+FFFD, whose UTF-8 form is EF BF BD, with the rest of the text intact.
            EXPECT_TRUE(main->emit("payload", "bad \xff byte"));
            // Four events are sent but only three are named "payload".
            ASSERT_TRUE(wait_for_page("main", "received.length == 3"));
            auto received = page_json("main", "received");
            ASSERT_TRUE(received);
            // Both sides are compared as parsed JSON, so the way the characters were escaped on
            // the way back doesn't matter.
            EXPECT_EQ(json::parse(received.value()), (json{tricky, "", "bad \xEF\xBF\xBD byte"}));
            EXPECT_EQ(page_json("main", "window.last").value(), "\"bad \xEF\xBF\xBD byte\"");
            EXPECT_EQ(page_json("main", "window.hacked === undefined").value(), "true");
        });
    EXPECT_EQ(status, 0);
}

// Answers any path with a page that sets no content policy, to show that the fetches can succeed.
shell::AssetResponse page_without_policy(const std::string&) {
    shell::AssetResponse r;
    r.body = "<!DOCTYPE html><html><body>no policy</body></html>";
    return r;
}

// Fetches from the embedded page and reports, per address, "reached" or "blocked", and the
// addresses the policy refused.
std::string fetch_script(const PageServer& server) {
    // An outcome of "blocked" covers any rejected fetch, including a plain network error. The
    // violations list is what tells a refusal by the policy from a server that isn't there.
    return R"(
window.outcomes = {}; window.violations = [];
document.addEventListener("securitypolicyviolation", function (e) { violations.push(e.blockedURI); });
function attempt(name, url) {
  fetch(url).then(function (r) { return r.text(); })
            .then(function () { outcomes[name] = "reached"; },
                  function () { outcomes[name] = "blocked"; });
}
attempt("loopback", ")" +
           server.url("127.0.0.1", "/data") + R"(");
attempt("localhost", ")" +
           server.url("localhost", "/data") + R"(");
attempt("backend", "http://localhost:8001/api/none");
)";
}

struct PolicyCase {
    const char* name;
    shell::AssetProvider assets;
    const char* other_hosts;  // the outcome of fetches from other hosts
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) {
    *out << c.name;
}

class EmbeddedPagePolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(EmbeddedPagePolicy, DecidesWhichHostsAPageCanFetchFrom) {
    const PolicyCase c = GetParam();
    PageServer server;
    int status = run_in_shell(
        [&] {
            // Started before the page's script is built, because fetch_script needs the bound port
            // for its addresses.
            server.start();
            auto parts = test_parts("zaltor://localhost/index.html");
            parts.config.assets = c.assets;
            return parts;
        },
        [&](shell::App& app) {
            auto main = app.get_window("main");
            // The blank page a view begins with can also report "complete", so the protocol is
            // checked too; otherwise the script could run in a document about to be replaced.
            ASSERT_TRUE(wait_for_page("main",
                                      "document.readyState == 'complete' && "
                                      "location.protocol == 'zaltor:'"));
            ASSERT_TRUE(main->eval(fetch_script(server)));
            // Each fetch settles at its own pace. An outcome stays undefined until then, which
            // keeps the wait going.
            ASSERT_TRUE(wait_for_page("main",
                                      "outcomes.loopback && outcomes.localhost && "
                                      "outcomes.backend"));
            // page_json returns JSON text, so the expected string carries its quotes.
            const std::string expected = std::string("\"") + c.other_hosts + "\"";
            EXPECT_EQ(page_json("main", "outcomes.loopback").value(), expected);
            EXPECT_EQ(page_json("main", "outcomes.localhost").value(), expected);
            // The backend's address is admitted: whatever happens to the fetch, the policy
            // never refuses it.
            auto refused = json::parse(page_json("main", "violations").value());
            for (const auto& url : refused) {
                EXPECT_EQ(url.get<std::string>().find("localhost:8001"), std::string::npos);
            }
            // Two refusals, for the loopback and the localhost fetch, show that the policy stopped
            // them and not a network failure.
            if (std::string(c.other_hosts) == "blocked") {
                EXPECT_EQ(refused.size(), 2u);
            }
        });
    EXPECT_EQ(status, 0);
}

// Each case's name becomes part of its test's name, so it must be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, EmbeddedPagePolicy,
    ::testing::Values(PolicyCase{"EmbeddedIndexPage",
                                 [](const std::string& path) {
                                     return serve_embedded_asset(platform::os_platform(), path);
                                 },
                                 "blocked"},
                      // The control: the same fetches succeed from a page without the policy.
                      PolicyCase{"PageWithoutPolicy", page_without_policy, "reached"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zaltor::gui_test
