// The structure of the native menu: every menu, command item, separator, nested menu and
// standard edit command, in bar order, with the label keys that name them.
#pragma once

#include <string_view>
#include <vector>

#include "platform/window/menu_model.h"

namespace zaltor::menu {

struct CatalogueEntry {
    shell::MenuEntry::Kind kind = shell::MenuEntry::Kind::command;
    std::string_view id;                                  // command items
    std::string_view label_key;                           // command items and nested menus
    shell::StandardEdit edit = shell::StandardEdit::cut;  // standard edit commands
    std::vector<CatalogueEntry> entries;                  // nested menus
};

struct CatalogueMenu {
    std::string_view title_key;
    // Empty: always shown. Otherwise shown when the edition has any of these features.
    std::vector<std::string_view> shown_with;
    std::vector<CatalogueEntry> entries;
};

// The fifteen top-level menus, left to right.
const std::vector<CatalogueMenu>& menu_catalogue();

}  // namespace zaltor::menu
