// Stopping the backend: ask it to shut down, terminate it, sweep up what it left.
#pragma once

#include <chrono>

#include "backend/backend_interface.h"
#include "backend/backend_services.h"
#include "platform/http.h"
#include "platform/shell.h"

namespace zaltor {

// The tag sent in the source header of the shutdown request: the shell's window-close path.
inline constexpr const char* kShutdownSource = "window-close";

// The limit on the whole shutdown request, and the pause between it and the termination.
inline constexpr std::chrono::milliseconds kShutdownRequestLimit{2000};
inline constexpr std::chrono::milliseconds kPauseBeforeKill{500};

// POST /api/shutdown to the backend's local host, with the source header and a limit on the
// whole request.
platform::HttpRequest shutdown_request(const BackendAddress& backend);

// Closes the registered BackendProcess slot to later starts, takes the child out of it and
// stops it and its leftovers. The shutdown request (and the pause after it) is sent only when
// the child still runs and every listener on the port is of its process group. Then the shell's
// hold on the port is released. Does nothing more when no child is held. Never fails
// outwardly. Does not end the process.
void stop_backend(const BackendServices& services, shell::App& app);

}  // namespace zaltor
