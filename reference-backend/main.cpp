// The reference backend: a small local server that speaks the backend interface the shell
// relies on, serves a demo front end, and misbehaves on request for the shell's tests.
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "record.h"
#include "routes.h"
#include "settings.h"
#include "silent_listener.h"

extern char** environ;

namespace zaltor::refbackend {
namespace {

constexpr const char* role_variable = "ZALTOR_REF_ROLE";

void say(const std::string& line) {
    std::string text = "[RefBackend] " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

nlohmann::json env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json start_entry() {
    std::error_code ec;
    return {{"event", "start"},
            {"pid", ::getpid()},
            {"pgid", ::getpgrp()},
            {"cwd", std::filesystem::current_path(ec).string()},
            {"env",
             {{"ZALTOR_SECURITY_TOKEN", env_value("ZALTOR_SECURITY_TOKEN")},
              {"ZALTOR_NETWORK_MODE", env_value("ZALTOR_NETWORK_MODE")},
              {"ZALTOR_EDITION", env_value("ZALTOR_EDITION")}}}};
}

// Every variable of the environment, one per line, on both standard output and standard
// error: the shell must keep the token out of wherever it puts them.
void print_environment() {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string line = std::string(*e) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

// Starts a copy of this program that only sleeps, as a backend's worker process would
// linger. It stays in this process's group, or leaves it for a session of its own.
int start_grandchild(bool own_session) {
    ::setenv(role_variable, "grandchild", 1);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("zaltor_reference_backend_worker"), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int rc = ::posix_spawn(&pid, "/proc/self/exe", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    ::unsetenv(role_variable);
    return rc == 0 ? pid : -1;
}

int run() {
    Settings settings;
    if (auto error = read_settings(settings); !error.empty()) {
        say("invalid setting: " + error);
        return 2;
    }
    Record record(settings.record_path);
    record.write(start_entry());
    if (settings.print_environment) print_environment();

    if (settings.behaviour == Behaviour::exit_at_once) {
        record.write({{"event", "exit"}, {"status", 3}});
        say("exiting at once (test behaviour)");
        return 3;
    }
    if (settings.start_grandchild) {
        record.write({{"event", "grandchild"},
                      {"pid", start_grandchild(settings.grandchild_in_own_session)},
                      {"session", settings.grandchild_in_own_session}});
    }
    if (settings.behaviour == Behaviour::silent) {
        say("listening on 127.0.0.1:" + std::to_string(settings.port) + ", never answering");
        say(run_silent_listener(settings.port));
        return 1;
    }

    httplib::Server server;
    Backend backend{settings, record};
    for (const auto& id : settings.pending) backend.access.request(id, "");
    add_routes(server, backend);
    // Like a real server, refuse a port that another one holds: the HTTP library's default
    // (SO_REUSEPORT) would let two instances share it and split the requests between them.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!server.bind_to_port("127.0.0.1", settings.port)) {
        say("cannot listen on 127.0.0.1:" + std::to_string(settings.port) +
            ": the port is already in use or not available");
        record.write({{"event", "exit"}, {"status", 1}});
        return 1;
    }
    say("listening on http://127.0.0.1:" + std::to_string(settings.port) + " (edition " +
        settings.edition + ", network mode " + settings.network_mode + ")");
    server.listen_after_bind();
    record.write({{"event", "exit"}, {"status", 0}});
    say("stopped");
    return 0;
}

}  // namespace
}  // namespace zaltor::refbackend

int main() {
    if (const char* role = std::getenv(zaltor::refbackend::role_variable);
        role && std::string(role) == "grandchild") {
        // Lingers for at most ten minutes, so that nothing outlives a test run for long.
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    return zaltor::refbackend::run();
}
