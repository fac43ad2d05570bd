// Placeholder until the dispatch table exists.
#include "menu/menu_dispatch.h"

namespace zaltor {

void on_menu_choice(shell::App&, shell::Window&, const std::string&) {}

}  // namespace zaltor
