// The native menu bar for a language and the current edition.
#pragma once

#include <string>

#include "platform/menu_model.h"

namespace zaltor {

shell::MenuBar build_menu(const std::string& language);

// The same bar for the edition `edition_id` instead of the current one.
shell::MenuBar build_menu_for_edition(const std::string& language, const std::string& edition_id);

}  // namespace zaltor
