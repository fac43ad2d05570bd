// The reference backend on its own, on a free loopback port: the token check and state of the
// API-access endpoints, the readiness behaviours the shell's tests rely on, and its shutdown.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "support/installation.h"
#include "support/platform_facts.h"
#include "support/shell_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using namespace zaltor::e2e;

// A fixed value lets the tests send the token and later search the record and the printed output
// for the very same text.
constexpr const char* kToken = "Tok_0123456789abcdefghijklmnopqrstuvwxyzABCD";

// Settings of one backend process, on top of its token, port, record file and no ready delay.
using Settings = std::map<std::string, std::string>;

// One backend process with its own installation, token, port and record file, so that two
// instances in one test share nothing unless a port is passed on purpose. The constructor returns
// without waiting for the port: call listening() before the first request, or
// process().wait_exit() where the backend is expected to end by itself.
class Backend {
  public:
    // The default port is picked anew for each instance, because a default argument is evaluated
    // at every call.
    explicit Backend(Settings settings = {}, int port = zaltor::testing::closed_loopback_port())
        : port_(port) {
        auto& env = inst_.environment();
        env["ZALTOR_SECURITY_TOKEN"] = kToken;
        env["ZALTOR_REF_PORT"] = std::to_string(port_);
        env["ZALTOR_REF_READY_DELAY_MS"] = "0";
        env["ZALTOR_REF_RECORD"] = record_path().string();
        // Applied last, so a setting replaces a default of the same name: a test passing
        // ZALTOR_REF_READY_DELAY_MS as "60000" overrides the "0" set above. The environment must
        // be complete before the process starts.
        for (auto& [name, value] : settings) env[name] = value;
        process_ = ShellProcess::start_command(inst_, "backend", {ZALTOR_REFERENCE_BACKEND_EXE});
    }
    bool listening() { return process_->wait_for_out("[RefBackend] listening", 30s); }

    // Status and body of a request; status 0 when it failed without an answer.
    std::pair<int, json> send(const std::string& method, const std::string& path,
                              const std::string& body = "", const char* token = kToken,
                              std::chrono::milliseconds limit = 5s) {
        zaltor::platform::HttpRequest r;
        r.method = method;
        r.host = "127.0.0.1";
        r.port = port_;
        r.path = path;
        r.body = body;
        if (!body.empty()) r.content_type = "application/json";
        // A null token leaves the header out altogether, while a wrong one is still sent; the
        // tests need both cases.
        if (token) r.headers = {{"X-Zaltor-Token", token}};
        r.total_timeout = limit;
        auto res = zaltor::platform::http_send(r);
        // Parsing without exceptions: a body that is not JSON becomes a discarded value, which
        // fails the caller's comparison instead of throwing out of the test.
        if (res) return {res.value().status, json::parse(res.value().body, nullptr, false)};
        // An answer that http_send reports as an error has its status only in the error text. The
        // offset 12 is the length of "HTTP status ", so "HTTP status 404" gives 404, and atoi
        // stops at the first character that is no digit. The body of such an answer is not
        // available and comes back as null.
        const auto at = res.error().find("HTTP status ");
        if (at == std::string::npos) return {0, nullptr};
        return {std::atoi(res.error().c_str() + at + 12), nullptr};
    }

    // Unlike send(), this adds no token and hands back the whole result, for tests that choose
    // their own headers, read a body that is not JSON or print the error text.
    zaltor::Result<zaltor::platform::HttpResponse> raw(
        const std::string& method, const std::string& path,
        std::vector<std::pair<std::string, std::string>> headers) {
        zaltor::platform::HttpRequest r;
        r.method = method;
        r.host = "127.0.0.1";
        r.port = port_;
        r.path = path;
        r.headers = std::move(headers);
        r.total_timeout = 5s;
        return zaltor::platform::http_send(r);
    }

    fs::path record_path() const { return inst_.root() / "backend.record"; }
    ShellProcess& process() { return *process_; }
    int port() const { return port_; }

  private:
    // Declared before process_, so it is destroyed after it: the installation outlives the process
    // handle that was started from it.
    Installation inst_;
    int port_;
    std::unique_ptr<ShellProcess> process_;
};

TEST(ReferenceBackend, ApiAccessEndpointsCheckTheTokenAndKeepTheirState) {
    Backend b(Settings{{"ZALTOR_REF_PENDING", "c1,c2"}});
    ASSERT_TRUE(b.listening()) << b.process().transcript();

    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"GET", "/api/local/pending-authorizations"},  {"POST", "/api/local/authorize-client"},
        {"GET", "/api/local/api-access-config"},       {"POST", "/api/local/api-access-config"},
        {"DELETE", "/api/local/authorized-client/c1"},
    };
    // The body "{}" lacks the fields the POST endpoints need, yet 401 is expected rather than 422:
    // the token is checked before the body.
    for (const auto& [method, path] : endpoints) {
        EXPECT_EQ(b.send(method, path, "{}", nullptr).first, 401) << path;
        EXPECT_EQ(b.send(method, path, "{}", "wrong").first, 401) << path;
    }

    // Both clients are still waiting, so the refused calls above changed nothing.
    auto pending = b.send("GET", "/api/local/pending-authorizations").second;
    ASSERT_EQ(pending["pending"].size(), 2u) << pending.dump();
    EXPECT_EQ(b.send("POST", "/api/local/authorize-client",
                     R"({"client_id":"c1","authorized":true,"remember":true})"),
              (std::pair<int, json>{200, {{"success", true}, {"authorized", true}}}));
    EXPECT_EQ(b.send("POST", "/api/local/authorize-client",
                     R"({"client_id":"c1","authorized":true,"remember":true})")
                  .first,
              404);  // no longer waiting
    // "yes" is a string where a boolean is required. The refusal must also leave c2 on the waiting
    // list, which the count after c3's request relies on.
    EXPECT_EQ(b.send("POST", "/api/local/authorize-client",
                     R"({"client_id":"c2","authorized":"yes","remember":true})")
                  .first,
              422);
    EXPECT_EQ(b.send("POST", "/api/local/api-access-config", R"({"mode":"bogus"})").first, 422);
    EXPECT_EQ(b.send("POST", "/api/local/api-access-config", R"({"mode":"open"})").second,
              (json{{"success", true}}));
    // One client is listed, c1, and the mode is "open": the refused grant and the refused mode
    // left no trace.
    auto config = b.send("GET", "/api/local/api-access-config").second;
    EXPECT_EQ(config["mode"], "open");
    ASSERT_EQ(config["authorized_clients"].size(), 1u);
    EXPECT_EQ(config["authorized_clients"][0]["remember"], true);
    EXPECT_EQ(b.send("DELETE", "/api/local/authorized-client/c1").second,
              (json{{"success", true}}));
    // Revoking a client that is no longer there is answered with success false, not with an error
    // status.
    EXPECT_EQ(b.send("DELETE", "/api/local/authorized-client/c1").second,
              (json{{"success", false}}));

    // An API client asking for access joins the waiting list.
    EXPECT_EQ(b.send("POST", "/api/access/request", R"({"client_id":"c3","name":"Lab"})").first,
              202);
    // c2, left over from the refused grant, comes first and c3 is appended behind it.
    auto names = b.send("GET", "/api/local/pending-authorizations").second["pending"];
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1]["client_id"], "c3");
    EXPECT_EQ(names[1]["name"], "Lab");

    // The demo page, on each of its paths, defines what the menu scripts call.
    for (const char* path : {"/", "/advanced_analysis", "/standardization"}) {
        // No headers are passed: the page is served without a token.
        auto page = b.raw("GET", path, {});
        ASSERT_TRUE(page.ok()) << path << ": " << page.error();
        for (const char* name :
             {"window.menuHandlers =", "window.projectMenu =", "window.userMenuHandlers =",
              "window.protectionMenuHandlers =", "window.standardsMenuHandlers =",
              "window.dataMenuHandlers =", "window.showPreferencesModal =",
              "window.showQuickNormalizationModal =", "window.showAutoNormalizationSettings =",
              "window.showNotification =", "\"importBatchSamples\"", "\"usageLicense\""}) {
            EXPECT_NE(page.value().body.find(name), std::string::npos) << path << " " << name;
        }
        // The page carries the path it was requested under, which tells the three otherwise
        // similar answers apart.
        EXPECT_NE(page.value().body.find(std::string("\"view\":\"") + path + "\""),
                  std::string::npos);
    }
}

TEST(ReferenceBackend, ReadinessBehaviours) {
    struct Case {
        std::string behaviour;
        int status;
        // Compared only when the status is 200, since send() returns null for the others.
        json body;
    };
    // Three of the rows answer 200 and differ only in the body; "ready_text" holds the string
    // "true", which JSON comparison keeps distinct from the boolean.
    const Case cases[] = {
        {"normal", 200, {{"ready", true}}},
        {"ready_false", 200, {{"ready", false}}},
        {"ready_text", 200, {{"ready", "true"}}},
        {"never_ready", 503, nullptr},
        {"silent", 0, nullptr},
    };
    for (const auto& c : cases) {
        Backend b(Settings{{"ZALTOR_REF_BEHAVIOUR", c.behaviour}});
        ASSERT_TRUE(b.listening()) << b.process().transcript();
        // The limit of 1 s is what ends the "silent" case: no answer arrives, so send() gives
        // status 0. The null token shows that readiness is answered without one.
        auto [status, body] = b.send("GET", "/api/ready", "", nullptr, 1s);
        EXPECT_EQ(status, c.status) << c.behaviour;
        if (c.status == 200) {
            EXPECT_EQ(body, c.body) << c.behaviour;
        }
    }
    // The delay is far longer than the test takes, so the request falls in the time when the
    // backend listens but is not yet ready.
    Backend late(Settings{{"ZALTOR_REF_READY_DELAY_MS", "60000"}});
    ASSERT_TRUE(late.listening());
    EXPECT_EQ(late.send("GET", "/api/ready", "", nullptr).second, (json{{"ready", false}}));

    // No listening() here: this backend ends by itself, and its exit status is the result.
    Backend gone(Settings{{"ZALTOR_REF_BEHAVIOUR", "exit_at_once"}});
    EXPECT_EQ(gone.process().wait_exit(30s), 3);
}

TEST(ReferenceBackend, ShutdownRecordsTheSourceAndEndsTheProcess) {
    Backend b;
    ASSERT_TRUE(b.listening()) << b.process().transcript();
    auto answer = b.raw("POST", "/api/shutdown", {{"X-Zaltor-Source", "window-close"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Waiting for the end comes before reading the record, because the "exit" event is among the
    // lines looked for.
    EXPECT_EQ(b.process().wait_exit(30s), 0) << b.process().transcript();
    const std::string record = read_file(b.record_path());
    EXPECT_NE(record.find(R"("event":"shutdown")"), std::string::npos) << record;
    EXPECT_NE(record.find(R"("source":"window-close")"), std::string::npos) << record;
    EXPECT_NE(record.find(R"("event":"exit")"), std::string::npos) << record;
    EXPECT_NE(record.find(kToken), std::string::npos);  // the start line, for the tests
    // The token belongs in the record file only, never in what the process prints.
    EXPECT_EQ(b.process().out().find(kToken), std::string::npos);
}

TEST(ReferenceBackend, ASecondInstanceRefusesThePortTheFirstHolds) {
    Backend first;
    ASSERT_TRUE(first.listening()) << first.process().transcript();
    // Takes the first one's port on purpose, after listening() has confirmed that the first holds
    // it.
    Backend second({}, first.port());
    EXPECT_EQ(second.process().wait_exit(30s), 1) << second.process().transcript();
    EXPECT_NE(second.process().out().find(
                  "[RefBackend] cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                  ": the port is already in use or not available"),
              std::string::npos)
        << second.process().out();
    // Every request still reaches the first one.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(first.send("GET", "/api/ready", "", nullptr).first, 200);
    }
    // Each instance writes to a record in its own installation, so the two files show which
    // process received the requests.
    EXPECT_EQ(read_file(second.record_path()).find(R"("path":"/api/ready")"), std::string::npos);
    EXPECT_NE(read_file(first.record_path()).find(R"("path":"/api/ready")"), std::string::npos);
}

}  // namespace
