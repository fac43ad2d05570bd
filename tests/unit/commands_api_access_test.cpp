// The command handler against an in-process backend on a loopback port: argument errors,
// the requests the API-access commands send, and how their answers become replies.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/backend_process.h"
#include "backend/security_token.h"
#include "commands/command_handler.h"
#include "http_test_server.h"
#include "support/fake_process.h"
#include "support/fake_shell.h"
#include "support/test_context.h"

namespace zaltor {
namespace {

using nlohmann::json;

// SetUp hands this to the commands as the SecurityToken and the request table expects it back in
// X-Zaltor-Token, so both sides must go on using the one constant.
constexpr const char* kToken = "tok_abcdefghijklmnopqrstuvwxyz0123456789-_AB";

// Filled by position, in the handler and in the expected rows. All five members are strings, so a
// changed order would still compile and only show as failed comparisons.
struct Received {  // the path is the request target as sent
    std::string method, path, token, content_type, body;
};

// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) {
    // nested(3) is "[[[]]]": valid JSON whose only feature is its depth, at two bytes a level.
    // nested(0) would be an empty string, which is not JSON.
    return std::string(depth, '[') + std::string(depth, ']');
}

struct Answer {
    int status = 200;
    std::string body;
};

// The pid (and process group) of this run's backend, whose group the port lookup names.
constexpr int kBackendPid = 4242;

// A backend that records every request and answers each path with a settable answer. It is
// this run's backend: the slot holds a running child whose group listens on the port.
class CommandsApiThreads : public ::testing::Test {
  protected:
    // The token and the child's slot are put in the app's state before a test can send a command.
    // The port is copied into the context last, once the server runs, and from then on call()
    // reaches server_.
    void SetUp() override {
        app_.state().manage(std::make_shared<SecurityToken>(SecurityToken{kToken}));
        backend_ = std::make_shared<BackendProcess>();
        backend_->child = std::make_unique<testing::FakeChild>(kBackendPid, log_);
        app_.state().manage(backend_);
        test_.platform.port_listeners = testing::only_group_listens(kBackendPid);
        // Runs on the server's threads while the test's thread sets answers and reads requests, so
        // one lock covers both answers_ and received_ for the whole exchange.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // The target keeps its percent-encoding, which the table of revoked ids relies on. A
            // header that was not sent reads as an empty string, so an expected content type of ""
            // means that none was given.
            received_.push_back({req.method, req.target, req.get_header_value("X-Zaltor-Token"),
                                 req.get_header_value("Content-Type"), req.body});
            // Looked up by the decoded path without its query, unlike the recorded target. A path
            // nobody set gets 200 and an empty object, so a test that only looks at requests needs
            // no answers.
            Answer answer = answers_.count(req.path) ? answers_[req.path] : Answer{200, "{}"};
            res.status = answer.status;
            // The type is JSON even when the body is empty or malformed, so the rows of the answer
            // table differ by status and body alone.
            res.set_content(answer.body, "application/json");
        };
        // The routes are added before start(), as the serving threads read them without a lock.
        // The pattern takes any path, so a request to a wrong one is recorded and shows up in the
        // comparison.
        auto& s = server_.server();
        s.Get(".*", handler);
        s.Post(".*", handler);
        s.Delete(".*", handler);
        server_.start();
        test_.context.address.port = server_.port();
    }

    // Stays in force until the same path is set again. Rows that share a path therefore each set
    // their own answer just before their call.
    void answer(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, std::move(body)};
    }
    // Returns a copy made under the lock, so a test can index it and keep references into it while
    // the server may still be appending.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Uses the fixture's context. Tests that need another port call handle_command themselves with
    // a context of their own and the same app_.
    shell::CommandReply call(const std::string& command, const json& args) {
        return handle_command(test_.context, app_, command, args);
    }

    testing::FakeApp app_;
    std::shared_ptr<testing::CallLog> log_ = std::make_shared<testing::CallLog>();
    // The same object that app_ holds, so a test can end or revive the child here and the next
    // command sees it.
    std::shared_ptr<BackendProcess> backend_;
    testing::LoopbackServer server_;
    testing::TestContext test_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Received> received_;
};

TEST_F(CommandsApiThreads, ArgumentErrorsNameArgumentAndCommandAndRunNothing) {
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    const std::string type = "invalid type: ";
    // A null counts as present with the wrong type: {"mode": null} gives "null, expected a
    // string", not "missing field". Args that are not an object hold no fields, so the array given
    // to read_text_file is reported as a missing `path`.
    const std::vector<Case> cases = {
        {"switch_edition", json::object(),
         "invalid args `editionId` for command `switch_edition`: missing field"},
        {"resolve_authorization",
         {{"clientId", "c1"}, {"authorized", "true"}, {"remember", true}},
         "invalid args `authorized` for command `resolve_authorization`: " + type +
             "string, expected a boolean"},
        // Read in the listed order: the first bad one is named.
        {"resolve_authorization",
         {{"authorized", 1}},
         "invalid args `clientId` for command `resolve_authorization`: missing field"},
        {"resolve_authorization",
         {{"clientId", "c1"}, {"authorized", false}},
         "invalid args `remember` for command `resolve_authorization`: missing field"},
        {"revoke_api_client",
         {{"clientId", 7}},
         "invalid args `clientId` for command `revoke_api_client`: " + type +
             "number, expected a string"},
        {"set_api_access_mode",
         {{"mode", nullptr}},
         "invalid args `mode` for command `set_api_access_mode`: " + type +
             "null, expected a string"},
        {"read_text_file", json::array({"/tmp/x"}),
         "invalid args `path` for command `read_text_file`: missing field"},
        {"write_text_file",
         {{"path", "/nonexistent/never-written"}},
         "invalid args `content` for command `write_text_file`: missing field"},
        {"set_app_language",
         {{"lang", "en"}},
         "invalid args `language` for command `set_app_language`: missing field"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        // The capture is closed before any check, since gtest allows one stdout capture at a time
        // and a failure message printed inside it would be swallowed.
        auto reply = call(c.command, c.args);
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.error, c.error);
        EXPECT_EQ(printed, "") << c.command;
    }
    // Checked once after the loop because received_ is never cleared: a request sent by any row
    // would still be there.
    EXPECT_TRUE(received().empty());
}

TEST_F(CommandsApiThreads, EachCommandSendsOneRequestWithTokenAndCompactBody) {
    struct Case {
        std::string command;
        json args;
        Received expected;
    };
    // The body is rebuilt, not passed on: clientId becomes client_id, "extra" is dropped, and the
    // keys come in a fixed order. That order is not the alphabetical one a default nlohmann object
    // would print, where "authorized" precedes "client_id". In the id "a/../b c?d" the slashes,
    // space and question mark are escaped and the dots stay, while an id that is just ".." has its
    // dots escaped too, as a bare dot segment may be resolved away.
    const std::vector<Case> cases = {
        {"get_pending_authorizations",
         json::object(),
         {"GET", "/api/local/pending-authorizations", kToken, "", ""}},
        {"resolve_authorization",
         {{"remember", true}, {"authorized", false}, {"clientId", "c1"}, {"extra", 1}},
         {"POST", "/api/local/authorize-client", kToken, "application/json",
          R"({"client_id":"c1","authorized":false,"remember":true})"}},
        {"get_api_access_config", nullptr, {"GET", "/api/local/api-access-config", kToken, "", ""}},
        {"set_api_access_mode",
         {{"mode", "ouvert é"}},
         {"POST", "/api/local/api-access-config", kToken, "application/json",
          R"({"mode":"ouvert é"})"}},
        {"revoke_api_client",
         {{"clientId", "c1"}},
         {"DELETE", "/api/local/authorized-client/c1", kToken, "", ""}},
        // An id cannot leave its path segment.
        {"revoke_api_client",
         {{"clientId", "a/../b c?d"}},
         {"DELETE", "/api/local/authorized-client/a%2F..%2Fb%20c%3Fd", kToken, "", ""}},
        {"revoke_api_client",
         {{"clientId", ".."}},
         {"DELETE", "/api/local/authorized-client/%2E%2E", kToken, "", ""}},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        // Counted per row, so exactly one new request is required. A retry or an extra probe would
        // fail the assertion below, before back() is compared.
        auto before = received().size();
        // The reply is left unread here, as the server answers every row with its default; the
        // next test checks replies.
        call(c.command, c.args);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.command;
        auto all = received();
        ASSERT_EQ(all.size(), before + 1) << c.command;
        const auto& got = all.back();
        EXPECT_EQ(got.method, c.expected.method) << c.command;
        EXPECT_EQ(got.path, c.expected.path) << c.command;
        EXPECT_EQ(got.token, c.expected.token) << c.command;
        EXPECT_EQ(got.content_type, c.expected.content_type) << c.command;
        EXPECT_EQ(got.body, c.expected.body) << c.command;
    }
}

TEST_F(CommandsApiThreads, AnswersBecomeRepliesByTheRulesOfEachCommand) {
    const std::string pending = "/api/local/pending-authorizations";
    const std::string authorize = "/api/local/authorize-client";
    const std::string config = "/api/local/api-access-config";
    const std::string revoke = "/api/local/authorized-client/c1";
    const json resolve_args = {{"clientId", "c1"}, {"authorized", true}, {"remember", false}};
    struct Case {
        std::string command;
        json args;
        std::string path;
        Answer answer;
        std::optional<json> value;  // nothing: the reply is an error starting with `error`
        // The default lets rows that expect a value leave the error out. Rows without a value must
        // set it, because an empty prefix would match any error.
        std::string error = {};
    };
    // Cut before the exception's number and position, as errors are compared by their beginning
    // only.
    const std::string parse_error = "error decoding response body: [json.exception.parse_error";
    // The boundary is tested on both sides: 64 nested arrays are accepted and 65 refused. At
    // 100,000 levels the body is 200,000 bytes, far below the size limit, so depth alone refuses
    // it.
    const std::string too_deep = "error decoding response body: nesting deeper than 64 levels";
    const std::string too_large =
        "error decoding response body: response body larger than 16777216 bytes";
    // The limit is 16 << 20 = 16,777,216 bytes. This body has that many plus 10 letters and 4
    // bytes of brackets and quotes, 16,777,230 in all. It is valid, shallow JSON, so only its size
    // can refuse it.
    const std::string huge = "[\"" + std::string((16 << 20) + 10, 'x') + "\"]";
    // Yes/no commands answer true only for a JSON true under their own key: "success" does nothing
    // for resolve_authorization, and the strings "true" and "yes" count as false. The config
    // command passes the whole document on, even a bare 7. The pending command turns a refused
    // status into an empty list, but not a 200 with an unreadable body. Args written {} are a JSON
    // null, not an empty object.
    const std::vector<Case> cases = {
        {"resolve_authorization", resolve_args, authorize, {200, R"({"authorized": true})"}, true},
        {"resolve_authorization", resolve_args, authorize, {200, R"({"success": true})"}, false},
        {"resolve_authorization",
         resolve_args,
         authorize,
         {200, R"({"authorized": "true"})"},
         false},
        {"resolve_authorization", resolve_args, authorize, {200, "[true]"}, false},
        {"set_api_access_mode", {{"mode", "open"}}, config, {200, R"({"success": "yes"})"}, false},
        {"set_api_access_mode", {{"mode", "open"}}, config, {200, R"({"success": true})"}, true},
        {"revoke_api_client", {{"clientId", "c1"}}, revoke, {200, R"({"success": true})"}, true},
        {"revoke_api_client", {{"clientId", "c1"}}, revoke, {200, ""}, std::nullopt, parse_error},
        {"revoke_api_client",
         {{"clientId", "c1"}},
         revoke,
         {200, "\xff\xfe"},
         std::nullopt,
         "error decoding response body: invalid UTF-8"},
        {"get_api_access_config",
         {},
         config,
         {200, R"({"mode":"open","n":[1,2]})"},
         json{{"mode", "open"}, {"n", {1, 2}}}},
        {"get_api_access_config", {}, config, {200, "7"}, json(7)},
        {"get_api_access_config",
         {},
         config,
         {401, R"({"detail":"no"})"},
         std::nullopt,
         "HTTP status 401 Unauthorized for url (http://127.0.0.1:" +
             std::to_string(server_.port()) + config + ")"},
        {"get_api_access_config", {}, config, {200, "{oops"}, std::nullopt, parse_error},
        {"get_pending_authorizations",
         {},
         pending,
         {401, R"({"detail":"no"})"},
         json{{"pending", json::array()}}},
        {"get_pending_authorizations", {}, pending, {500, ""}, json{{"pending", json::array()}}},
        {"get_pending_authorizations",
         {},
         pending,
         {200, R"({"pending":[{"client_id":"a"}]})"},
         json{{"pending", {{{"client_id", "a"}}}}}},
        // A request that went through but whose body is not JSON is still an error.
        {"get_pending_authorizations", {}, pending, {200, "nope"}, std::nullopt, parse_error},
        // Hostile answers: as deep as any document read from outside may be, deeper, far
        // deeper (serialising it again for the page once overflowed the stack), larger than
        // the page is handed, a key given twice.
        {"get_api_access_config", {}, config, {200, nested(64)}, json::parse(nested(64))},
        {"get_api_access_config", {}, config, {200, nested(65)}, std::nullopt, too_deep},
        {"get_api_access_config", {}, config, {200, nested(100'000)}, std::nullopt, too_deep},
        {"get_pending_authorizations", {}, pending, {200, nested(100'000)}, std::nullopt, too_deep},
        {"get_api_access_config", {}, config, {200, huge}, std::nullopt, too_large},
        {"get_pending_authorizations", {}, pending, {200, huge}, std::nullopt, too_large},
        {"get_api_access_config", {}, config, {200, R"({"a":1,"a":2})"}, json{{"a", 2}}},
    };
    for (const auto& c : cases) {
        answer(c.path, c.answer.status, c.answer.body);
        auto reply = call(c.command, c.args);
        // Only the first 80 bytes of the body go into the label, or a failure of the largest row
        // would print 16 MB.
        std::string label = c.command + " <- " + std::to_string(c.answer.status) + " " +
                            c.answer.body.substr(0, 80);
        if (c.value) {
            ASSERT_TRUE(reply.ok) << label << ": " << reply.error;
            EXPECT_EQ(reply.value, *c.value) << label;
        } else {
            ASSERT_FALSE(reply.ok) << label;
            // rfind from position 0 can match only at the start, so this is a prefix test that
            // does not scan the rest of the message.
            EXPECT_EQ(reply.error.rfind(c.error, 0), 0u) << label << ": " << reply.error;
        }
    }
}

TEST_F(CommandsApiThreads, BackendDownGivesNoPendingClientsAndFailsTheOthers) {
    // A second context keeps the changed port away from the fixture's own, which still points at
    // server_.
    testing::TestContext down_test;
    BackendAddress& down = down_test.context.address;
    down.port = testing::closed_loopback_port();
    auto pending = handle_command(down_test.context, app_, "get_pending_authorizations", {});
    ASSERT_TRUE(pending.ok) << pending.error;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(pending.value, (json{{"pending", json::array()}}));

    const std::vector<std::pair<std::string, json>> others = {
        {"resolve_authorization", {{"clientId", "c1"}, {"authorized", true}, {"remember", true}}},
        {"get_api_access_config", {}},
        {"set_api_access_mode", {{"mode", "open"}}},
        {"revoke_api_client", {{"clientId", "c1"}}},
    };
    // Stops at "/api/" because the rest of the URL differs for each command.
    const std::string prefix =
        "error sending request for url (http://127.0.0.1:" + std::to_string(down.port) + "/api/";
    for (const auto& [command, args] : others) {
        auto reply = handle_command(down_test.context, app_, command, args);
        ASSERT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.error.rfind(prefix, 0), 0u) << reply.error;
        // The prefix is shared by other ways a request can fail to be sent; this part pins it to
        // the connection itself.
        EXPECT_NE(reply.error.find("(Connection)"), std::string::npos) << reply.error;
    }
}

// The token goes only to this run's backend: whoever else holds the port, and whenever the
// backend has ended, nothing is sent.
TEST_F(CommandsApiThreads, NothingIsSentUnlessThePortIsThisRunsBackends) {
    using platform::PortListener;
    // The pending command is listed with the rest on purpose: a backend that is down or refuses
    // gives it an empty list, but a port held by someone else must be reported as an error.
    const std::vector<std::pair<std::string, json>> commands = {
        {"get_pending_authorizations", {}},
        {"resolve_authorization", {{"clientId", "c1"}, {"authorized", true}, {"remember", true}}},
        {"get_api_access_config", {}},
        {"set_api_access_mode", {{"mode", "open"}}},
        {"revoke_api_client", {{"clientId", "c1"}}},
    };
    // Its group equals the fake child's pid, so it is recognised by group and not by name.
    const PortListener ours{
        .pid = kBackendPid, .name = "zaltor_backend", .group = kBackendPid, .reaches_v4 = true};
    const PortListener stranger{.pid = 77, .name = "nc", .group = 77, .reaches_v6 = true};
    // With neither pid nor name to show, the expected message ends after "autre programme",
    // without the parentheses the other two rows have.
    const PortListener other_user{.reaches_v4 = true};  // unreadable: another user's
    const std::string port = std::to_string(server_.port());
    struct Case {
        const char* what;
        std::vector<PortListener> listeners;
        bool backend_ended;
        std::string error;
    };
    const std::string not_sent =
        "Requête non envoyée : le port " + port + " est déjà utilisé par un autre programme";
    // One stranger is enough to refuse, even beside the real backend. In the last row the number
    // 4242 still matches, but the child has ended, so its group id no longer proves anything and
    // the listener is named as another program.
    const Case cases[] = {
        {"another program beside the backend, on [::1]",
         {ours, stranger},
         false,
         not_sent + " (nc, pid 77)"},
        {"another user's program after the backend ended", {other_user}, true, not_sent},
        {"the ended backend's group id, listening again",
         {ours},
         true,
         not_sent + " (zaltor_backend, pid 4242)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the lookup SetUp installed. The row is captured by reference, which holds
        // because the commands that use it run within this pass of the loop.
        test_.platform.port_listeners = [&c](int, int group) {
            std::vector<PortListener> all = c.listeners;
            // Marks each listener against the group asked for: with 4242, ours is in the group and
            // the stranger, 77, is not. A group of zero or less matches nobody, whatever the
            // listener holds.
            for (PortListener& l : all) l.in_group = group > 0 && l.group == group;
            return all;
        };
        {
            // The slot's lock is taken first, as it guards the child pointer, then the lock of the
            // child's ending. Both are released at the end of this block, before any command runs.
            std::lock_guard lock(backend_->mutex);
            std::lock_guard ending(
                static_cast<testing::FakeChild&>(*backend_->child).ending->mutex);
            // No value means still running, an exit with code 0 means ended. It is set for every
            // row so that none inherits the state of the one before; the child stays in its slot
            // either way.
            static_cast<testing::FakeChild&>(*backend_->child).ending->how =
                c.backend_ended ? std::optional(platform::ChildExit{.code = 0}) : std::nullopt;
        }
        for (const auto& [command, args] : commands) {
            auto reply = call(command, args);
            ASSERT_FALSE(reply.ok) << command;
            EXPECT_EQ(reply.error, c.error) << command;
        }
        // The list is never cleared, so this covers the earlier rows as well.
        EXPECT_TRUE(received().empty());
    }
}

TEST_F(CommandsApiThreads, ASlowOrSilentBackendEndsEachRequestAtItsWholeRequestLimit) {
    // Declared before the server so that it outlives it: the handlers hold a reference and read it
    // from the server's threads.
    std::atomic<bool> stopping{false};
    testing::LoopbackServer hostile;
    // get_api_access_config: a body trickling one byte a second, for ever.
    hostile.server().Get(
        "/api/local/api-access-config", [&](const httplib::Request&, httplib::Response& res) {
            // httplib calls the provider again for as long as it returns true. Data keeps
            // arriving, so a timeout on each read would never fire; only a limit on the whole
            // request can end this one.
            res.set_chunked_content_provider(
                "application/json", [&](std::size_t, httplib::DataSink& sink) {
                    // Ten sleeps of 100 ms instead of one of a second, so that the handler notices
                    // `stopping` within about a tenth of a second.
                    for (int i = 0; i < 10 && !stopping; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    // False ends the stream, either because the test is over or because the write
                    // failed once the client had gone.
                    return !stopping && sink.write("[", 1);
                });
        });
    // get_pending_authorizations: the connection is accepted and never answered.
    hostile.server().Get("/api/local/pending-authorizations",
                         [&](const httplib::Request&, httplib::Response&) {
                             while (!stopping) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             }
                         });
    hostile.start();
    // A copy with only the port changed, so the fixture's context still reaches server_ for the
    // last call of the test.
    BackendServices slow = test_.context;
    slow.address.port = hostile.port();

    const auto started = std::chrono::steady_clock::now();
    // Both requests run at once on threads of their own, so the test lasts about as long as the
    // longer limit, 10 s, and not the 17 s of the two in turn.
    auto config = std::async(std::launch::async, [&] {
        return handle_command(slow, app_, "get_api_access_config", json::object());
    });
    auto pending = std::async(std::launch::async, [&] {
        return handle_command(slow, app_, "get_pending_authorizations", json::object());
    });
    // Generous bounds (the limits are 10 s and 7 s): they only keep a fault from hanging.
    ASSERT_EQ(config.wait_until(started + std::chrono::seconds(30)), std::future_status::ready);
    // Both deadlines count from `started`, so the second wait adds nothing to the 30 s.
    ASSERT_EQ(pending.wait_until(started + std::chrono::seconds(30)), std::future_status::ready);
    auto config_reply = config.get();
    ASSERT_FALSE(config_reply.ok);
    // By then about ten "[" have come in. The reply must name the time limit and the URL, not a
    // parse error about the unfinished body.
    EXPECT_EQ(config_reply.error, "request timed out after 10000 ms for url (http://127.0.0.1:" +
                                      std::to_string(hostile.port()) +
                                      "/api/local/api-access-config)");
    auto pending_reply = pending.get();
    // A timeout counts for this command like a refused status or a closed port: no pending
    // clients, and no error.
    ASSERT_TRUE(pending_reply.ok) << pending_reply.error;
    EXPECT_EQ(pending_reply.value, (json{{"pending", json::array()}}));

    // The thread that answers the page answers again at once.
    answer("/api/local/api-access-config", 200, R"({"mode":"open"})");
    EXPECT_EQ(call("get_api_access_config", {}).value, (json{{"mode", "open"}}));
    // Lets both handlers return. The silent one has no other way out of its loop, so this must
    // come before the server goes out of scope.
    stopping = true;
}

}  // namespace
}  // namespace zaltor
