// The WinHTTP client against a one-connection server on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/http.h"

namespace zaltor {
namespace {

using namespace std::chrono_literals;

// Accepts one connection on 127.0.0.1, keeps what it received and answers with `reply` (or,
// with an empty reply, holds the connection open until stopped).
class OneShotServer {
  public:
    // The port is left at zero so that the system picks a free one, which getsockname then
    // reports. Listening starts before the thread does, so a client can connect as soon as the
    // constructor returns.
    explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        int size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        // Setting the flag ends the wait of a silent server, and closing the listener wakes an
        // accept that no client reached. Both must come before the join, which would otherwise
        // block.
        stop_ = true;
        ::closesocket(listener_);
        thread_.join();
        ::WSACleanup();
    }
    int port() const { return port_; }
    const std::string& received() const { return received_; }

  private:
    void serve() {
        SOCKET s = ::accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        char buffer[4096];
        // The header may arrive in several parts. Reading stops at the blank line after it, so
        // received() may lack some or all of the body.
        while (received_.find("\r\n\r\n") == std::string::npos) {
            const int n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        // The client sees neither data nor a close, so only its own time limit can end the
        // request. The flag is checked every 10 ms.
        if (reply_.empty()) {
            while (!stop_) std::this_thread::sleep_for(10ms);
        } else {
            ::send(s, reply_.data(), static_cast<int>(reply_.size()), 0);
        }
        ::closesocket(s);
    }

    std::string reply_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    // Set by the destroying thread while the server's thread polls it.
    std::atomic<bool> stop_{false};
    std::string received_;
    std::thread thread_;
};

platform::HttpRequest request_to(int port, std::string method = "GET") {
    platform::HttpRequest r;
    r.method = std::move(method);
    r.host = "127.0.0.1";
    r.port = port;
    r.path = "/api/health";
    return r;
}

TEST(Win32HttpTest, SendsHeadersAndBodyAndReadsTheAnswer) {
    // Kept outside the block, whose end stops the server and joins its thread before the
    // expectations run.
    platform::HttpResponse answer;
    std::string received;
    {
        OneShotServer server(
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        auto request = request_to(server.port(), "POST");
        request.headers = {{"X-Zaltor-Source", "window-close"}};
        request.content_type = "application/json";
        request.body = "{}";
        auto r = platform::http_send(request);
        ASSERT_TRUE(r.ok()) << r.error();
        answer = r.value();
        // The server stops appending before it sends its reply, so the text is final once the
        // answer has arrived.
        received = server.received();
    }
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "hello");
    // Searching backwards from position 0 can match only at the start, so this checks the first
    // line of the request.
    EXPECT_EQ(received.rfind("POST /api/health HTTP/1.1\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("X-Zaltor-Source: window-close\r\n"), std::string::npos);
    EXPECT_NE(received.find("Content-Type: application/json\r\n"), std::string::npos);
}

TEST(Win32HttpTest, FailuresDescribeWhatWentWrong) {
    {
        // A complete answer with status 503 still counts as an error, described by its status,
        // reason and address.
        OneShotServer server(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        auto r = platform::http_send(request_to(server.port()));
        EXPECT_EQ(r.error(), "HTTP status 503 Service Unavailable for url (http://127.0.0.1:" +
                                 std::to_string(server.port()) + "/api/health)");
    }
    // The temporary server is destroyed within its own statement, so the port was valid a moment
    // ago but nobody listens there now. No client connects, so the reply "x" is not sent.
    int closed_port = 0;
    { closed_port = OneShotServer("x").port(); }
    auto refused = platform::http_send(request_to(closed_port));
    EXPECT_EQ(refused.error(),
              "error sending request for url (http://127.0.0.1:" + std::to_string(closed_port) +
                  "/api/health): could not connect to the server (Connection)");
}

TEST(Win32HttpTest, WholeRequestLimitEndsASilentServer) {
    OneShotServer server("");
    auto request = request_to(server.port());
    request.total_timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto r = platform::http_send(request);
    // Far above the 300 ms limit, so a slow machine passes while a request that ignores the limit
    // fails.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(r.error(), "request timed out after 300 ms for url (http://127.0.0.1:" +
                             std::to_string(server.port()) + "/api/health)");
}

}  // namespace
}  // namespace zaltor
