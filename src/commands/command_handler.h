// The native commands the front end may call through window.zaltor.invoke.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/api_access.h"
#include "platform/shell.h"

namespace zaltor {

// Runs the command named `command` (exact, case-sensitive) with `args` and returns its one
// reply. Argument errors name the argument and the command; the body does not run then.
shell::CommandReply handle_command(shell::App& app, const std::string& command,
                                   const nlohmann::json& args);

// The same against the backend at `backend` (tests use a server of their own).
shell::CommandReply handle_command_with(shell::App& app, const std::string& command,
                                        const nlohmann::json& args,
                                        const commands::BackendAddress& backend);

}  // namespace zaltor
