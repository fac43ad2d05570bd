// The menu handler: every menu choice is logged and forwarded to the front end.
#pragma once

#include <string>

#include "platform/shell.h"
#include "startup/context.h"

namespace zaltor {

// Quit stops the backend (through the context's platform) and ends the process.
void on_menu_choice(const Context& context, shell::App& app, shell::Window& window,
                    const std::string& item_id);

}  // namespace zaltor
