// Waiting for the backend to answer that it is ready, with live progress on the splash page.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "backend/backend_interface.h"
#include "backend/backend_process.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/trace_sink.h"
#include "platform/util/result.h"

namespace zaltor {

// How the backend ended, once it has; nothing while it runs (or when nobody knows).
using ExitWatch = std::function<std::optional<platform::ChildExit>()>;

struct ReadinessOptions {
    int attempts = 40;
    std::chrono::milliseconds pause_after_attempt{500};
    std::chrono::milliseconds connect_timeout{500};
    std::chrono::milliseconds read_timeout{800};
    // When set, only the backend's own tree may listen on the port: a ready answer counts only
    // from a socket of this process group, and another program listening there ends the wait
    // with its error (the platform's port lookup tells who listens).
    int backend_group = 0;
    // Watched around every attempt and through the pauses (in slices of `watch_slice`), so
    // a backend that ends before it is ready ends the wait at once. Empty: not watched.
    ExitWatch backend_exit;
    std::chrono::milliseconds watch_slice{100};
    // Where the backend's output is kept, named in the text of an early end.
    std::string backend_log;
    // When set (with `backend_group`), a ready answer is followed by the shell's hold on the
    // port's loopback addresses that the backend does not serve (hold_port_for_backend), kept in
    // this slot until the backend stops; a program in the way ends the wait with the port text.
    BackendProcess* hold_port_in = nullptr;
};

inline constexpr const char* kWaitTimeoutText =
    "Le serveur n'a pas pu démarrer dans le temps imparti";

// GET /api/ready on the backend's API host, with the two time-outs of one attempt, and their
// sum as the limit on the whole attempt (connection to the end of the body).
platform::HttpRequest readiness_request(const BackendAddress& backend,
                                        const ReadinessOptions& options);

// Ready only on status 200 with a JSON object body whose "ready" is the boolean true.
bool is_ready_response(const Result<platform::HttpResponse>& response);

// "Le serveur s'est arrêté pendant le démarrage (code N)." (or "(signal N)"), then where the
// backend's output is kept when `log` is not empty.
std::string backend_exited_text(const platform::ChildExit& how, const std::string& log);

// Polls up to `attempts` times, sending "Démarrage du serveur... (n/40)" before each attempt.
// Returns the attempt number that found the backend ready, the timeout text, or the
// backend_exited_text when the watched backend ended first (traced as
// "wait_for_server: backend_exited code=N" or "signal=N").
// Each attempt goes through the platform's HTTP client on a fresh connection; the pauses are
// the platform's.
Result<int> wait_for_server(const platform::Platform& platform, TraceSink& trace,
                            const BackendAddress& backend, shell::Window& splash,
                            const ReadinessOptions& options = {});

}  // namespace zaltor
