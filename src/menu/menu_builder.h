// The native menu bar for a language and an edition.
#pragma once

#include <string>

#include "platform/window/menu_model.h"

namespace zaltor {

shell::MenuBar build_menu(const std::string& language, const std::string& edition_id);

}  // namespace zaltor
