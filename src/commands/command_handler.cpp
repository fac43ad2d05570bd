// Placeholder until the command table exists.
#include "commands/command_handler.h"

namespace zaltor {

shell::CommandReply handle_command(shell::App&, const std::string& command,
                                   const nlohmann::json&) {
    return shell::CommandReply::failure("command " + command + " not found");
}

}  // namespace zaltor
