// The HTTP client against an in-process server on a loopback port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http_test_server.h"
#include "platform/http.h"

namespace zaltor {
namespace {

using platform::http_send;
using platform::HttpRequest;
using std::chrono::milliseconds;
using testing::LoopbackServer;

// Answers every method with what it received, one field a line.
void echo(const httplib::Request& req, httplib::Response& res) {
    // Puts the body last, so newlines inside it cannot shift the other fields. A header the
    // request lacks reads as an empty string and leaves an empty line, so a missing header still
    // holds its place.
    res.set_content(req.method + "\n" + req.path + "\n" + req.get_header_value("X-Zaltor-Token") +
                        "\n" + req.get_header_value("Content-Type") + "\n" + req.body,
                    "text/plain");
}

// Each test gets its own server and flag. Handlers run on the server's threads and `/held` uses
// the mutex, condition and flag here, so the server must be stopped before these members are
// destroyed.
class HttpClientThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = server_.server();
        // Routes go in before `start()`, as LoopbackServer requires.
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Delete("/echo", echo);
        s.Get("/denied", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content("{\"detail\":\"no\"}", "application/json");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(milliseconds(400));
            res.set_content("late", "text/plain");
        });
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // The flag is tested before sleeping, so a request that comes after `release()` is
            // answered at once. The ten seconds bound the wait if nothing releases it.
            released_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
            res.set_content("released", "text/plain");
        });
        s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            // The port is the client's end of the connection, so the body tells one connection
            // from another.
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        server_.start();
    }
    void TearDown() override {
        // Release comes before stop: `stop()` joins the server thread, which waits for running
        // handlers, and one still held would delay it for up to ten seconds.
        release();
        server_.stop();
    }
    void release() {
        // Setting the flag under the mutex keeps a handler from missing the wake-up between its
        // test and its sleep. A second call changes nothing, so a test may release before TearDown
        // does.
        std::lock_guard lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }
    HttpRequest request(std::string method, std::string path) {
        HttpRequest r;
        r.method = std::move(method);
        r.host = "127.0.0.1";
        r.port = server_.port();
        r.path = std::move(path);
        return r;
    }

    LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

TEST_F(HttpClientThreads, SendsMethodHeadersBodyAndContentType) {
    struct Case {
        std::string method, body, content_type, expected;
    };
    // An empty content type must reach the server as an empty field, also on a POST: after `tok`
    // come the empty type line and then an empty body, giving `tok\n\n`.
    const Case cases[] = {
        {"GET", "", "", "GET\n/echo\ntok\n\n"},
        {"POST", R"({"mode":"open"})", "application/json",
         "POST\n/echo\ntok\napplication/json\n{\"mode\":\"open\"}"},
        {"POST", "", "", "POST\n/echo\ntok\n\n"},
        {"DELETE", "", "", "DELETE\n/echo\ntok\n\n"},
    };
    for (const auto& c : cases) {
        auto r = request(c.method, "/echo");
        r.headers = {{"X-Zaltor-Token", "tok"}};
        r.body = c.body;
        r.content_type = c.content_type;
        auto res = http_send(r);
        ASSERT_TRUE(res.ok()) << c.method << ": " << res.error();
        EXPECT_EQ(res.value().status, 200);
        EXPECT_EQ(res.value().body, c.expected) << c.method;
    }
}

TEST_F(HttpClientThreads, StatusOf400OrAboveIsAFailureNamingStatusAndUrl) {
    auto res = http_send(request("GET", "/denied"));
    ASSERT_FALSE(res.ok());
    // The route sets only the number 401, so the reason phrase comes from elsewhere, and the JSON
    // body it sent has no place in the error.
    EXPECT_EQ(res.error(), "HTTP status 401 Unauthorized for url (http://127.0.0.1:" +
                               std::to_string(server_.port()) + "/denied)");
    auto missing = http_send(request("GET", "/nowhere"));
    ASSERT_FALSE(missing.ok());
    // `rfind` from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(missing.error().rfind("HTTP status 404 Not Found for url (", 0), 0u)
        << missing.error();
}

TEST_F(HttpClientThreads, ConnectionFailureCarriesTheClientsDescription) {
    auto r = request("GET", "/api/ready");
    r.port = testing::closed_loopback_port();
    r.connect_timeout = milliseconds(500);
    auto res = http_send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(),
              "error sending request for url (http://127.0.0.1:" + std::to_string(r.port) +
                  "/api/ready): could not connect to the server (Connection)");
}

TEST_F(HttpClientThreads, ReadLimitEndsARequestWhoseAnswerIsLate) {
    auto r = request("GET", "/slow");
    // 50 ms runs out well before the 400 ms the route sleeps.
    r.read_timeout = milliseconds(50);
    auto res = http_send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error().find("(Read)"), std::string::npos) << res.error();

    // Without a read limit the same answer arrives.
    auto unlimited = http_send(request("GET", "/slow"));
    ASSERT_TRUE(unlimited.ok()) << unlimited.error();
    EXPECT_EQ(unlimited.value().body, "late");
}

TEST_F(HttpClientThreads, TotalLimitStopsWaitingWhileTheServerHoldsTheRequest) {
    {
        // The inner block destroys the request and its result while the server still holds the
        // call, so the abandoned request has to live on data of its own.
        auto r = request("GET", "/held");
        r.total_timeout = milliseconds(100);
        auto res = http_send(r);
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error(), "request timed out after 100 ms for url (http://127.0.0.1:" +
                                   std::to_string(server_.port()) + "/held)");
    }
    // The abandoned request finishes on its own thread after the caller's data is gone.
    release();
    auto r = request("GET", "/echo");
    // A total limit that is not reached must leave the answer as it is.
    r.total_timeout = milliseconds(5000);
    auto res = http_send(r);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res.value().body.substr(0, 4), "GET\n");
}

TEST_F(HttpClientThreads, EachCallOpensAFreshConnection) {
    auto first = http_send(request("GET", "/port"));
    auto second = http_send(request("GET", "/port"));
    ASSERT_TRUE(first.ok() && second.ok());
    // A reused connection would report the same client port twice.
    EXPECT_NE(first.value().body, second.value().body);
}

}  // namespace
}  // namespace zaltor
