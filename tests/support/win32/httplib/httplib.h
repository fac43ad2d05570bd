// The part of cpp-httplib's server that the unit tests use, for the Windows build (Debian ships
// cpp-httplib for Linux only): routes by method and path pattern, requests with their headers
// and body, answers with a status and a typed body. A small HTTP/1.1 server on Winsock: one
// thread accepts, one thread per connection reads one request, answers it and closes.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {

struct Request {
    std::string method;
    std::string target;  // as sent, with any query
    std::string path;    // the target without its query
    std::multimap<std::string, std::string> headers;
    std::string body;
    int remote_port = 0;

    // The first header of that name, compared without regard to case; "" when none.
    std::string get_header_value(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                return value;
            }
        }
        return {};
    }
};

// Where a chunked content provider writes its pieces of the body.
struct DataSink {
    std::function<bool(const char* data, std::size_t size)> write;
    std::function<void()> done;
};
using ContentProvider = std::function<bool(std::size_t offset, DataSink& sink)>;

struct Response {
    int status = -1;  // 200 unless the handler sets one
    std::string body;
    std::string content_type;
    ContentProvider provider;  // set: the body is sent in chunks as the provider gives them
    void set_content(const std::string& text, const std::string& type) {
        body = text;
        content_type = type;
    }
    // The provider is called until it returns false (the connection is then dropped) or calls
    // the sink's done (the body ends).
    void set_chunked_content_provider(const std::string& type, ContentProvider content) {
        content_type = type;
        provider = std::move(content);
    }
};

using Handler = std::function<void(const Request&, Response&)>;

class Server {
  public:
    Server() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Server() {
        stop();
        ::WSACleanup();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Server& Get(const std::string& pattern, Handler handler) {
        return route("GET", pattern, handler);
    }
    Server& Post(const std::string& pattern, Handler handler) {
        return route("POST", pattern, handler);
    }
    Server& Delete(const std::string& pattern, Handler handler) {
        return route("DELETE", pattern, handler);
    }

    // Binds an ephemeral port of `host` (an IPv4 address); -1 on failure.
    int bind_to_any_port(const std::string& host) { return bind_listener(host, 0); }
    // Binds `port` of `host`; false when it is taken or not available.
    bool bind_to_port(const std::string& host, int port) {
        return bind_listener(host, port) == port;
    }

    // Accepts connections until stop(); each is answered on a thread of its own.
    bool listen_after_bind() {
        running_ = true;
        for (;;) {
            sockaddr_in peer{};
            int size = sizeof peer;
            const SOCKET s = ::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &size);
            if (s == INVALID_SOCKET) break;  // closed by stop()
            const int port = ntohs(peer.sin_port);
            std::lock_guard lock(connections_mutex_);
            connections_.emplace_back([this, s, port] { answer(s, port); });
        }
        running_ = false;
        return true;
    }

    bool is_running() const { return running_; }

    void stop() {
        if (listener_ != INVALID_SOCKET) {
            ::closesocket(listener_);
            listener_ = INVALID_SOCKET;
        }
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(connections_mutex_);
            connections.swap(connections_);
        }
        for (std::thread& t : connections) t.join();
    }

  private:
    // Listens on `port` of `host` (0: an ephemeral one); the port bound, or -1.
    int bind_listener(const std::string& host, int port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        int size = sizeof address;
        if (listener_ == INVALID_SOCKET ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, SOMAXCONN) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return -1;
        }
        return ntohs(address.sin_port);
    }
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };

    Server& route(const std::string& method, const std::string& pattern, Handler handler) {
        routes_.push_back({method, std::regex(pattern), std::move(handler)});
        return *this;
    }

    static const char* reason(int status) {
        switch (status) {
            case 200:
                return "OK";
            case 201:
                return "Created";
            case 202:
                return "Accepted";
            case 204:
                return "No Content";
            case 400:
                return "Bad Request";
            case 401:
                return "Unauthorized";
            case 403:
                return "Forbidden";
            case 404:
                return "Not Found";
            case 500:
                return "Internal Server Error";
            case 503:
                return "Service Unavailable";
            default:
                return "Unknown";
        }
    }

    // Reads the request head and a body of Content-Length bytes; false when the peer went.
    static bool read_request(SOCKET s, Request& request) {
        std::string data;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            const int n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t line_end = data.find("\r\n");
        const std::string first = data.substr(0, line_end);
        const std::size_t space1 = first.find(' ');
        const std::size_t space2 = first.find(' ', space1 + 1);
        if (space1 == std::string::npos || space2 == std::string::npos) return false;
        request.method = first.substr(0, space1);
        request.target = first.substr(space1 + 1, space2 - space1 - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        for (std::size_t at = line_end + 2; at < head_end; at = line_end + 2) {
            line_end = data.find("\r\n", at);
            const std::string line = data.substr(at, line_end - at);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::size_t value_at = colon + 1;
            while (value_at < line.size() && line[value_at] == ' ') ++value_at;
            request.headers.emplace(line.substr(0, colon), line.substr(value_at));
        }
        const std::string length_text = request.get_header_value("Content-Length");
        const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
        request.body = data.substr(head_end + 4);
        while (request.body.size() < length) {
            const int n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    static bool send_all(SOCKET s, const std::string& text) {
        for (std::size_t sent = 0; sent < text.size();) {
            const int n = ::send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void answer(SOCKET s, int remote_port) {
        Request request;
        request.remote_port = remote_port;
        if (read_request(s, request)) {
            Response response;
            bool routed = false;
            for (const Route& r : routes_) {
                if (r.method == request.method && std::regex_match(request.path, r.pattern)) {
                    r.handler(request, response);
                    routed = true;
                    break;
                }
            }
            if (!routed) response.status = 404;
            if (response.status == -1) response.status = 200;
            std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                               reason(response.status) + "\r\n";
            if (!response.content_type.empty()) {
                text += "Content-Type: " + response.content_type + "\r\n";
            }
            if (response.provider) {
                text += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                bool sent_all = send_all(s, text);
                bool ended = false;
                std::size_t offset = 0;
                DataSink sink;
                sink.write = [&](const char* data, std::size_t size) {
                    char length[32];
                    std::snprintf(length, sizeof length, "%zx\r\n", size);
                    sent_all = sent_all && send_all(s, length) &&
                               send_all(s, std::string(data, size) + "\r\n");
                    offset += size;
                    return sent_all;
                };
                sink.done = [&] { ended = true; };
                while (sent_all && !ended && response.provider(offset, sink)) {
                }
                if (ended && sent_all) send_all(s, "0\r\n\r\n");
            } else {
                text += "Content-Length: " + std::to_string(response.body.size()) +
                        "\r\nConnection: close\r\n\r\n" + response.body;
                send_all(s, text);
            }
            ::shutdown(s, SD_SEND);
        }
        ::closesocket(s);
    }

    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<bool> running_{false};
    std::vector<Route> routes_;
    std::mutex connections_mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace httplib
