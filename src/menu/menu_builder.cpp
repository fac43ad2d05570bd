// Placeholder until the menu catalogue exists.
#include "menu/menu_builder.h"

namespace zaltor {

shell::MenuBar build_menu(const std::string&) { return {}; }

}  // namespace zaltor
