// The menu handler: every menu choice is logged and forwarded to the front end.
#pragma once

#include <string>

#include "backend/backend_services.h"
#include "platform/shell.h"

namespace zaltor {

// Quit stops the backend (through the services' platform) and ends the process.
void on_menu_choice(const BackendServices& services, shell::App& app, shell::Window& window,
                    const std::string& item_id);

}  // namespace zaltor
