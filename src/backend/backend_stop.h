// Stopping the backend: ask it to shut down, terminate it, sweep up what it left.
#pragma once

#include <chrono>
#include <string>

#include "backend/cleanup.h"
#include "backend/readiness.h"
#include "backend/timing.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace zaltor {

// The tag sent in X-Zaltor-Source with the shutdown request: the shell's window-close path.
inline constexpr const char* kShutdownSource = "window-close";

struct StopOptions {
    std::string host = "localhost";
    int port = 8001;
    std::chrono::milliseconds request_limit{2000};
    std::chrono::milliseconds pause_before_kill{500};
    HttpSender send;                          // empty: platform::http_send
    Sleeper sleep;                            // empty: real_sleep
    platform::ProcessTable* table = nullptr;  // null: the system's process table
    std::string target_triple;                // empty: this build's triple
};

// POST /api/shutdown with X-Zaltor-Source and a limit on the whole request.
platform::HttpRequest shutdown_request(const StopOptions& options);

// Closes the registered BackendProcess slot to later starts, takes the child out of it and
// stops it and its leftovers. Does nothing more when no child is held. Never fails outwardly. Does
// not end the process.
void stop_backend(shell::App& app);
// The same with the settings given (tests use fakes there).
void stop_backend_with(shell::App& app, const StopOptions& options);

}  // namespace zaltor
