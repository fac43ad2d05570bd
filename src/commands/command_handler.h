// The native commands the front end may call through window.zaltor.invoke.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "backend/backend_services.h"
#include "platform/shell.h"

namespace zaltor {

// Runs the command named `command` (exact, case-sensitive) with `args` and returns its one
// reply. Argument errors name the argument and the command; the body does not run then.
// API-access commands go to the backend at `services.address`.
shell::CommandReply handle_command(const BackendServices& services, shell::App& app,
                                   const std::string& command, const nlohmann::json& args);

}  // namespace zaltor
