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

// What the launch gives the backend: the application folder and the edition's backend name, the
// token, the network mode and the edition's id, and this shell's mark where the process table
// reads marks from environments (see ProcessTable::reads_marks_from_environment).
LaunchRequest backend_launch_request(const BackendServices& services, const std::string& token,
                                     const std::string& network_mode);

// How the child held in `slot` ended, asked under the slot's lock; nothing while it runs or
// once the stop has taken it out.
ExitWatch exit_watch(std::shared_ptr<BackendProcess> slot);

// The start's whole work, in order: opening status, integrity check, launch (the port check
// between finding the backend and starting it), readiness wait (watching the started child), switch
// of windows. Each failure records the failed phase, sends its "loading-error" text and ends the
// work with that failure. Succeeds once the main window has taken over. The backend's file name
// comes from the services' edition, its folder from the executable's, and every outside effect goes
// through the services' platform.
[[nodiscard]] Status run_supervisor(const BackendServices& services,
                                    const SupervisorInputs& inputs);

}  // namespace zaltor
