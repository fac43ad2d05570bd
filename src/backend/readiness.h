// Waiting for the backend to answer that it is ready, with live progress on the splash page.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "backend/backend_interface.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "platform/shell.h"

namespace zaltor {

struct ReadinessOptions {
    int attempts = 40;
    std::chrono::milliseconds pause_after_attempt{500};
    std::chrono::milliseconds connect_timeout{500};
    std::chrono::milliseconds read_timeout{800};
    // When set, only the backend's own tree may listen on the port: a ready answer counts only
    // from a socket of this process group, and another program listening there ends the wait
    // with its error (the platform's port lookup tells who listens).
    int backend_group = 0;
};

inline constexpr const char* kWaitTimeoutText =
    "Le serveur n'a pas pu démarrer dans le temps imparti";

// GET /api/ready on the backend's API host, with the two time-outs of one attempt.
platform::HttpRequest readiness_request(const BackendAddress& backend,
                                        const ReadinessOptions& options);

// Ready only on status 200 with a JSON object body whose "ready" is the boolean true.
bool is_ready_response(const Result<platform::HttpResponse>& response);

// Polls up to `attempts` times, sending "Démarrage du serveur... (n/40)" before each attempt.
// Returns the attempt number that found the backend ready, or the timeout text.
// Each attempt goes through the platform's HTTP client on a fresh connection; the pauses are
// the platform's.
Result<int> wait_for_server(const platform::Platform& platform, const BackendAddress& backend,
                            shell::Window& splash, const ReadinessOptions& options = {});

}  // namespace zaltor
