/*
 * Tests how a backend is asked whether it is ready and how the start waits for that answer. The
 * first tests build a readiness request, send it to a loopback server and judge the result. The
 * later ones run wait_for_server with a replaced sleep, and in part a replaced HTTP function, so
 * attempts and pauses can be counted without waiting, while a fake splash window records the
 * progress texts. Handlers run on the loopback server's own threads, so what they change or watch
 * during a test is atomic.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <optional>
#include <thread>

#include "backend/readiness.h"
#include "http_test_server.h"
#include "support/fake_shell.h"
#include "support/test_context.h"

namespace {

using zaltor::Result;
using zaltor::platform::HttpRequest;
using zaltor::platform::HttpResponse;

// A loopback server whose /api/ready answers with `answer`.
class ReadyServer {
  public:
    // The callback is copied into the route handler, but what it captures by reference must
    // outlive this object. The route is registered before start(), so no request can arrive ahead
    // of it.
    explicit ReadyServer(std::function<void(httplib::Response&)> answer) {
        server_.server().Get("/api/ready", [answer](const httplib::Request&,
                                                    httplib::Response& res) { answer(res); });
        server_.start();
    }
    int port() const { return server_.port(); }

  private:
    zaltor::testing::LoopbackServer server_;
};

// Calls the real transport directly, so the rule tests judge results that came over a socket.
Result<HttpResponse> send(const HttpRequest& r) {
    return zaltor::platform::http_send(r);
}

// The backend address of a test server on loopback.
zaltor::BackendAddress at_port(int port) {
    zaltor::BackendAddress address;
    address.port = port;
    return address;
}

TEST(Readiness, RequestIsAGetOfApiReadyWithTheTwoLimitsAndTheirSumForTheWhole) {
    const HttpRequest r = zaltor::readiness_request(zaltor::BackendAddress{}, {});
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.host, "127.0.0.1");
    EXPECT_EQ(r.port, 8001);
    EXPECT_EQ(r.path, "/api/ready");
    EXPECT_EQ(r.connect_timeout, std::chrono::milliseconds(500));
    EXPECT_EQ(r.read_timeout, std::chrono::milliseconds(800));
    EXPECT_EQ(r.total_timeout, std::chrono::milliseconds(1300));

    // Other limits show that the whole is computed from the two parts: 200 + 300 = 500, not the
    // default 500 + 800 = 1300.
    zaltor::ReadinessOptions options;
    options.connect_timeout = std::chrono::milliseconds(200);
    options.read_timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(zaltor::readiness_request(zaltor::BackendAddress{}, options).total_timeout,
              std::chrono::milliseconds(500));
}

struct RuleCase {
    const char* name;
    int status;
    std::string body;
    bool ready;
};

TEST(Readiness, OnlyStatus200WithBooleanTrueIsReady) {
    // Rows with status 500 or 202 carry a body that would pass at 200, so there the status alone
    // decides; the text and the number 1 show that nothing is converted to a boolean. In the last
    // row the padding alone is 1,048,576 bytes, so the JSON around it takes the body over the
    // limit.
    const std::vector<RuleCase> cases{
        {"ready true", 200, R"({"ready":true})", true},
        {"extra members", 200, R"({"status":"ok","ready":true,"n":[1]})", true},
        {"ready as text", 200, R"({"ready":"true"})", false},
        {"ready false", 200, R"({"ready":false})", false},
        {"ready one", 200, R"({"ready":1})", false},
        {"missing", 200, R"({"status":"ok"})", false},
        {"array", 200, R"([{"ready":true}])", false},
        {"not json", 200, "ready", false},
        {"empty", 200, "", false},
        {"server error", 500, R"({"ready":true})", false},
        {"other success", 204, "", false},
        {"accepted", 202, R"({"ready":true})", false},
        // Read like every answer from outside: strictly, nested at most 64 deep, at most 1 MiB.
        {"ready given twice", 200, R"({"ready":false,"ready":true})", false},
        {"nested past the limit", 200,
         R"({"ready":true,"n":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         false},
        {"larger than 1 MiB", 200,
         R"({"ready":true,"pad":")" + std::string(std::size_t{1} << 20, 'x') + "\"}", false},
    };
    for (const RuleCase& c : cases) {
        // Each case gets its own server, which ends with the iteration and so does not outlive the
        // `c` it refers to.
        ReadyServer server([&](httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        EXPECT_EQ(
            zaltor::is_ready_response(send(zaltor::readiness_request(at_port(server.port()), {}))),
            c.ready)
            << c.name;
    }
    // Nothing listens on this port, so the send gives a failed result instead of a response; that
    // must count as not ready too.
    const auto nobody = at_port(zaltor::testing::closed_loopback_port());
    EXPECT_FALSE(zaltor::is_ready_response(send(zaltor::readiness_request(nobody, {}))));
}

TEST(WaitForServer, ReadyAtTheThirdAttemptAgainstARealServer) {
    std::atomic<int> calls{0};
    ReadyServer server([&](httplib::Response& res) {
        // The count rises before the comparison: requests 1 and 2 get false, request 3 gets true.
        res.set_content(++calls >= 3 ? R"({"ready":true})" : R"({"ready":false})",
                        "application/json");
    });
    zaltor::testing::FakeWindow splash("splashscreen");
    std::vector<std::chrono::milliseconds> pauses;
    zaltor::testing::TestContext test;
    // Only the sleep is replaced here; the requests still travel to the server above.
    test.platform.sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };

    const auto result =
        zaltor::wait_for_server(test.platform, test.trace, at_port(server.port()), splash);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value(), 3);
    EXPECT_EQ(splash.events(), (std::vector<std::string>{
                                   "loading-status:Démarrage du serveur... (1/40)",
                                   "loading-status:Démarrage du serveur... (2/40)",
                                   "loading-status:Démarrage du serveur... (3/40)",
                                   "loading-status:Serveur prêt !",
                               }));
    // Two pauses for three attempts: the ready answer ends the wait with no pause after it.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500)));
}

TEST(WaitForServer, GivesUpAfterFortyAttemptsWithAPauseAfterEach) {
    zaltor::testing::FakeWindow splash("splashscreen");
    int sent = 0;
    int paused = 0;
    zaltor::testing::TestContext test;
    // Replaces the transport, so the default address passed below is never contacted.
    test.platform.http = [&](const HttpRequest&) {
        ++sent;
        return Result<HttpResponse>::success({200, R"({"ready":false})"});
    };
    test.platform.sleep = [&](std::chrono::milliseconds) { ++paused; };

    testing::internal::CaptureStderr();
    const auto result = zaltor::wait_for_server(test.platform, test.trace, {}, splash);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Le serveur n'a pas pu démarrer dans le temps imparti");
    EXPECT_EQ(sent, 40);
    // The last attempt is followed by a pause as well, so there are 40 and not 39. Without a
    // backend_exit option each pause is a single sleep call.
    EXPECT_EQ(paused, 40);
    const auto events = splash.events();
    // Must stop the test on a mismatch, since back() on an empty list is undefined.
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events.back(), "loading-status:Démarrage du serveur... (40/40)");

    // A still-waiting trace at every fourth attempt, and only there.
    std::vector<int> traced;
    const std::string mark = "wait_for_server: still_waiting attempt=";
    // Resuming at `at + 1` keeps the same hit from being found again. stoi reads the digits after
    // the mark and ignores the rest of the output.
    for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
        traced.push_back(std::stoi(err.substr(at + mark.size())));
    }
    EXPECT_EQ(traced, (std::vector<int>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
}

// A backend that ends while it is awaited ends the wait within one watch slice of its end,
// whenever it ends: before the first attempt (still made: a ready answer would win), during
// an attempt, or during a pause.
TEST(WaitForServer, ABackendThatEndsEndsTheWaitAtOnce) {
    using std::chrono::milliseconds;
    // `how` holds a flag and a number: {false, 3} is reported as code 3, {true, 9} as signal 9.
    struct Case {
        const char* name;
        int end_at_ms;  // on the fake clock; -1: during the second request
        zaltor::platform::ChildExit how;
        int attempts_sent;
        int stopped_by_ms;  // the fake clock when the wait gave up, at most
        std::string text;
        std::string step;
    };
    const std::string log = "/u/Zaltor/logs/backend.log";
    const std::string exited = "Le serveur s'est arrêté pendant le démarrage ";
    // In the pause case the attempts fall at 0 and 500 ms on the fake clock. The backend ends at
    // 730, and the wait must give up by 800 instead of finishing the pause at 1000. In the request
    // case the end comes at 500, and no further pause may begin.
    const Case cases[] = {
        {"before the first attempt",
         0,
         {false, 3},
         1,
         0,
         exited + "(code 3). Journal du serveur : " + log,
         "backend_exited code=3"},
        {"during a pause",
         730,
         {false, 0},
         2,
         800,
         exited + "(code 0). Journal du serveur : " + log,
         "backend_exited code=0"},
        {"during a request",
         -1,
         {true, 9},
         2,
         500,
         exited + "(signal 9). Journal du serveur : " + log,
         "backend_exited signal=9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zaltor::testing::FakeWindow splash("splashscreen");
        // The fake clock moves only when the code under test sleeps; requests take no time on it.
        milliseconds now{0};
        int sent = 0;
        bool ended_in_request = false;
        zaltor::testing::TestContext test;
        test.platform.http = [&](const HttpRequest&) {
            ++sent;
            if (c.end_at_ms < 0 && sent == 2) ended_in_request = true;
            return Result<HttpResponse>::failure("Connection refused");
        };
        test.platform.sleep = [&](milliseconds d) { now += d; };
        zaltor::ReadinessOptions options;
        options.backend_log = log;
        options.backend_exit = [&]() -> std::optional<zaltor::platform::ChildExit> {
            // Once true, this stays true: the flag is never reset and the clock only moves
            // forward.
            const bool gone = c.end_at_ms < 0 ? ended_in_request : now.count() >= c.end_at_ms;
            if (gone) return c.how;
            return std::nullopt;
        };

        testing::internal::CaptureStderr();
        const auto result = zaltor::wait_for_server(test.platform, test.trace, {}, splash, options);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.text);
        EXPECT_EQ(sent, c.attempts_sent);
        EXPECT_LE(now.count(), c.stopped_by_ms);
        // One progress text per attempt and no closing one.
        EXPECT_EQ(splash.events().size(), static_cast<std::size_t>(c.attempts_sent));
        // The bracket before and the line break after tie the match to the whole message, so
        // code=3 would not be met by code=31.
        EXPECT_NE(err.find("] wait_for_server: " + c.step + "\n"), std::string::npos) << err;
    }
}

// A backend whose answer trickles in (each byte well within the read limit, the whole far
// past the attempt's limit) or that never answers: every attempt ends at its limit, a ready
// answer that comes too slowly is no ready answer, and the wait ends with its usual text.
TEST(WaitForServer, ATricklingOrSilentAnswerEndsEachAttemptAtItsLimit) {
    struct Case {
        const char* name;
        bool trickles;  // otherwise silent: the request is read and never answered
        // How each attempt fails, "<port>" standing for the port; empty: the silent answer
        // ends at the read limit or the whole one, whichever the machine's load lets come first.
        std::string failure;
    };
    const Case cases[] = {
        {"trickling", true,
         "request timed out after 1300 ms for url (http://127.0.0.1:<port>/api/ready)"},
        {"silent", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server and so destroyed after it, because handlers read it by
        // reference.
        std::atomic<bool> stopping{false};
        zaltor::testing::LoopbackServer server;
        server.server().Get("/api/ready", [&](const httplib::Request&, httplib::Response& res) {
            // Holds the request open without an answer until the test lets go.
            if (!c.trickles) {
                while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            // {"ready":true}, one byte every 300 ms: more than four seconds in all.
            res.set_chunked_content_provider(
                "application/json", [&](std::size_t offset, httplib::DataSink& sink) {
                    static const std::string ready = R"({"ready":true})";
                    // 15 naps of 20 ms make the 300 ms, so a stop is noticed after one nap. The
                    // gap stays under the 800 ms read limit, which leaves the 1300 ms total to end
                    // the attempt after about four of the 14 bytes.
                    for (int i = 0; i < 15 && !stopping; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    // Returning false breaks off the response.
                    if (stopping) return false;
                    if (offset >= ready.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(ready.data() + offset, 1);
                });
        });
        server.start();

        zaltor::testing::FakeWindow splash("splashscreen");
        zaltor::testing::TestContext test;
        std::vector<std::string> failures;
        // Wraps the real transport to note how each attempt ended; the wait gets the result
        // unchanged.
        test.platform.http = [&](const HttpRequest& r) {
            auto result = zaltor::platform::http_send(r);
            failures.push_back(result ? "answered " + std::to_string(result.value().status)
                                      : result.error());
            return result;
        };
        test.platform.sleep = [](std::chrono::milliseconds) {};
        zaltor::ReadinessOptions options;
        // Each attempt takes up to 1.3 s of real time, so two are used rather than forty.
        options.attempts = 2;

        const auto result = zaltor::wait_for_server(test.platform, test.trace,
                                                    at_port(server.port()), splash, options);
        // Set before the assertions: a failing ASSERT leaves the test at once, and the server
        // would then be destroyed while a handler is still looping.
        stopping = true;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), zaltor::kWaitTimeoutText);
        ASSERT_EQ(failures.size(), 2u);
        for (const std::string& failure : failures) {
            // rfind from position 0 can match only at the start, so this tests for the prefix.
            EXPECT_NE(failure.rfind("answered", 0), 0u) << failure;
            if (c.failure.empty()) continue;
            std::string expected = c.failure;
            // 6 is the length of "<port>".
            expected.replace(expected.find("<port>"), 6, std::to_string(server.port()));
            EXPECT_EQ(failure, expected);
        }
    }
}

// With an empty path the text ends after the bracket; otherwise the journal sentence follows.
TEST(WaitForServer, TheExitTextNamesTheLogOnlyWhenThereIsOne) {
    EXPECT_EQ(zaltor::backend_exited_text({false, 3}, ""),
              "Le serveur s'est arrêté pendant le démarrage (code 3).");
    EXPECT_EQ(zaltor::backend_exited_text({true, 15}, "/l/backend.log"),
              "Le serveur s'est arrêté pendant le démarrage (signal 15). Journal du serveur : "
              "/l/backend.log");
}

}  // namespace
