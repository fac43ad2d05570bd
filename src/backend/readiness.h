// Waiting for the backend to answer that it is ready, with live progress on the splash page.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "backend/timing.h"
#include "platform/http.h"
#include "platform/port_owner.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace zaltor {

using HttpSender = std::function<Result<platform::HttpResponse>(const platform::HttpRequest&)>;

// Who listens on a port, and whether it belongs to a process group (0: none asked).
using PortLookup = std::function<std::optional<platform::PortListener>(int port, int group)>;

struct ReadinessOptions {
    std::string host = "127.0.0.1";
    int port = 8001;
    int attempts = 40;
    std::chrono::milliseconds pause_after_attempt{500};
    std::chrono::milliseconds connect_timeout{500};
    std::chrono::milliseconds read_timeout{800};
    HttpSender send;  // empty: platform::http_send (a fresh client per request)
    Sleeper sleep;    // empty: real_sleep
    // With both set, only the backend's own tree may listen on the port: a ready answer counts
    // only from a socket of `backend_group`, and another program listening there ends the
    // wait with its error.
    PortLookup lookup;
    int backend_group = 0;
};

inline constexpr const char* kWaitTimeoutText =
    "Le serveur n'a pas pu démarrer dans le temps imparti";

// GET /api/ready with the two time-outs of one attempt.
platform::HttpRequest readiness_request(const ReadinessOptions& options);

// Ready only on status 200 with a JSON object body whose "ready" is the boolean true.
bool is_ready_response(const Result<platform::HttpResponse>& response);

// Polls up to `attempts` times, sending "Démarrage du serveur... (n/40)" before each attempt.
// Returns the attempt number that found the backend ready, or the timeout text.
Result<int> wait_for_server(shell::Window& splash, const ReadinessOptions& options);

}  // namespace zaltor
