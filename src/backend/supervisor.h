// The supervisor thread: verify, launch and wait for the backend, then hand over to the main
// window.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "backend/backend_process.h"
#include "backend/handover.h"
#include "backend/launch.h"
#include "backend/port_guard.h"
#include "backend/readiness.h"
#include "backend/start_phase.h"
#include "backend/timing.h"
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
};

// What the supervisor needs of the world besides its inputs; production_supervisor_env()
// gives the real one, tests replace the parts they fake.
struct SupervisorEnv {
    std::filesystem::path app;
    std::string backend_name;  // the current edition's base name B
    std::string edition_id;
    Spawner spawn;
    PortGuardOptions port_guard;  // checked before the launch
    ReadinessOptions readiness;
    HandoverOptions handover;
    std::chrono::milliseconds pause_after_integrity_failure{15000};
    // Where the backend's output is kept (and named when it ends early); empty: its output
    // goes to this process's streams as it is.
    std::filesystem::path backend_log;
    Sleeper sleep;  // empty: real_sleep
};

SupervisorEnv production_supervisor_env();

// The launch's error when the process is already stopping: no backend is started then.
inline constexpr const char* kStopInProgressText = "arrêt de l'application en cours";

// How the child held in `slot` ended, asked under the slot's lock; nothing while it runs or
// once the stop has taken it out.
ExitWatch exit_watch(std::shared_ptr<BackendProcess> slot);

// The thread's whole work, in order: opening status, integrity check, port check, launch,
// readiness wait (watching the started child), switch of windows. Each failure records the
// failed phase, sends its "loading-error" text and ends the work.
void run_supervisor(SupervisorInputs inputs, const SupervisorEnv& env);

// The supervisor thread's entry point: run_supervisor with production_supervisor_env().
void fastapi_thread(SupervisorInputs inputs);

}  // namespace zaltor
