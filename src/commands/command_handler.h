// The native commands the front end may call through window.zaltor.invoke.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell.h"

namespace zaltor {

shell::CommandReply handle_command(shell::App& app, const std::string& command,
                                   const nlohmann::json& args);

}  // namespace zaltor
