// A loopback HTTP server with the pages the bridge tests load, on an ephemeral port of
// 127.0.0.1 (reached as http://localhost:<port> and as http://127.0.0.1:<port>, two origins).
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace zaltor::gui_test {

class PageServer {
  public:
    PageServer();
    ~PageServer();
    // Binds and starts serving; call only in the process that runs the shell.
    void start();
    int port() const { return port_; }
    // e.g. url("localhost", "/bridge.html") -> "http://localhost:<port>/bridge.html"
    std::string url(const std::string& host, const std::string& path) const;

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace zaltor::gui_test
