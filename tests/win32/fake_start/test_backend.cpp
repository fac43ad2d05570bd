// A backend for the start-up test under Wine, started by the shell as it starts its backend (no
// arguments, the shell's environment plus the backend's variables). It listens on
// 127.0.0.1:8001, answers the readiness check at once, serves a front-end page, and ends when
// the shell asks it to shut down. It appends what happened, a JSON object per line, to the file
// named by ZALTOR_TEST_BACKEND_RECORD: its start (process id and what it was given), each
// shutdown request (with its sender's tag), its end.
#include <winsock2.h>

#include <windows.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "httplib.h"

namespace {

std::string variable(const char* name) {
    char buffer[4096];
    const DWORD length = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

void record(const nlohmann::json& entry) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::ofstream(variable("ZALTOR_TEST_BACKEND_RECORD"), std::ios::binary | std::ios::app)
        << entry.dump() << "\n";
}

}  // namespace

int main() {
    record({{"event", "start"},
            {"pid", ::GetCurrentProcessId()},
            {"token", variable("ZALTOR_SECURITY_TOKEN")},
            {"network_mode", variable("ZALTOR_NETWORK_MODE")},
            {"edition", variable("ZALTOR_EDITION")}});

    std::mutex mutex;
    std::condition_variable changed;
    bool shutdown_asked = false;

    httplib::Server server;
    server.Get("/api/ready", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ready": true})", "application/json");
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>front end</title>", "text/html");
    });
    server.Post("/api/shutdown", [&](const httplib::Request& req, httplib::Response& res) {
        record({{"event", "shutdown"}, {"source", req.get_header_value("X-Zaltor-Source")}});
        res.set_content("{}", "application/json");
        std::lock_guard lock(mutex);
        shutdown_asked = true;
        changed.notify_all();
    });
    if (!server.bind_to_port("127.0.0.1", 8001)) {
        record({{"event", "exit"}, {"status", 1}, {"why", "port 8001 is taken"}});
        return 1;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    {
        // A backend the shell never asks to stop ends after two minutes, so that nothing of a
        // failed run lingers.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::minutes(2), [&] { return shutdown_asked; });
    }
    server.stop();
    listener.join();
    record({{"event", "exit"}, {"status", 0}});
    return 0;
}
