// The supervisor thread: verify, launch and wait for the backend, then hand over to the main
// window.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/backend_process.h"
#include "backend/backend_services.h"
#include "backend/handover.h"
#include "backend/launch.h"
#include "backend/port_guard.h"
#include "backend/readiness.h"
#include "backend/start_phase.h"
#include "platform/shell.h"

namespace zaltor {

struct SupervisorInputs {
    shell::WindowHandle splash;
    shell::WindowHandle main;
    std::string language;
    std::string token;
    std::string network_mode;
    std::shared_ptr<BackendProcess> backend;
    // Told "failed" on every start-up failure and "handed_over" before the splash closes.
    std::shared_ptr<StartProgress> progress;
    // Where the backend's output is kept (and named when it ends early); empty: its output
    // goes to this process's streams as it is.
    std::filesystem::path backend_log;
};

// The pause that keeps an integrity failure on screen before the thread ends.
inline constexpr std::chrono::milliseconds kPauseAfterIntegrityFailure{15000};

// The launch's error when the process is already stopping: no backend is started then.
inline constexpr const char* kStopInProgressText = "arrêt de l'application en cours";

// How the child held in `slot` ended, asked under the slot's lock; nothing while it runs or
// once the stop has taken it out.
ExitWatch exit_watch(std::shared_ptr<BackendProcess> slot);

// The start's whole work, in order: opening status, integrity check, port check, launch,
// readiness wait (watching the started child), switch of windows. Each failure records the
// failed phase, sends its "loading-error" text and ends the work with that failure. Succeeds
// once the main window has taken over. The backend's file name comes from the services' edition,
// its folder from the executable's, and every outside effect goes through the services' platform.
[[nodiscard]] Status run_supervisor(const BackendServices& services,
                                    const SupervisorInputs& inputs);

}  // namespace zaltor
