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
    Sleeper sleep;  // empty: real_sleep
};

SupervisorEnv production_supervisor_env();

// The thread's whole work, in order: opening status, integrity check, port check, launch,
// readiness wait, switch of windows. Each failure sends its "loading-error" text and ends the work.
void run_supervisor(SupervisorInputs inputs, const SupervisorEnv& env);

// The supervisor thread's entry point: run_supervisor with production_supervisor_env().
void fastapi_thread(SupervisorInputs inputs);

}  // namespace zaltor
