// An in-process HTTP server on an ephemeral loopback port, for tests of code that talks HTTP.
#pragma once

// cpp-httplib's server on Linux; on Windows a stand-in with the same interface
// (tests/support/win32/httplib/).
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/platform_facts.h"

namespace zaltor::testing {

class LoopbackServer {
  public:
    LoopbackServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Register routes on server() first, then start().
    httplib::Server& server() { return server_; }
    void start() {
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace zaltor::testing
