// The supervisor thread: verify, launch and wait for the backend, then hand over to the main
// window.
#pragma once

#include <memory>
#include <string>

#include "backend/backend_process.h"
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

void fastapi_thread(SupervisorInputs inputs);

}  // namespace zaltor
