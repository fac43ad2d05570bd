// The menu handler: every menu choice is logged and forwarded to the front end.
#pragma once

#include <string>

#include "platform/shell.h"

namespace zaltor {

void on_menu_choice(shell::App& app, shell::Window& window, const std::string& item_id);

}  // namespace zaltor
