// The supervisor thread: verify, launch and wait for the backend, then hand over to the main
// window.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "backend/backend_process.h"
#include "backend/handover.h"
#include "backend/launch.h"
#include "backend/port_guard.h"
#include "backend/readiness.h"
#include "platform/shell.h"
#include "startup/context.h"

namespace zaltor {

struct SupervisorInputs {
    shell::WindowHandle splash;
    shell::WindowHandle main;
    std::string language;
    std::string token;
    std::string network_mode;
    std::shared_ptr<BackendProcess> backend;
};

// The pause that keeps an integrity failure on screen before the thread ends.
inline constexpr std::chrono::milliseconds kPauseAfterIntegrityFailure{15000};

// The thread's whole work, in order: opening status, integrity check, port check, launch,
// readiness wait, switch of windows. Each failure sends its "loading-error" text and ends the
// work. The backend's file name comes from the context's edition, its folder from the
// executable's, and every outside effect goes through the context's platform.
void run_supervisor(const Context& context, SupervisorInputs inputs);

}  // namespace zaltor
