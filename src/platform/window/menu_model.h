// A platform-neutral description of a menu bar, rendered by the windowing shell.
#pragma once

#include <string>
#include <vector>

namespace zaltor::shell {

enum class StandardEdit { cut, copy, paste, select_all };

struct MenuEntry {
    enum class Kind { command, separator, standard_edit, submenu };
    Kind kind = Kind::command;
    std::string id;                         // command items: the id handed to the menu handler
    std::string label;                      // command items and submenus: the text shown, as stored
    StandardEdit edit = StandardEdit::cut;  // standard_edit entries
    std::vector<MenuEntry> entries;         // submenus

    static MenuEntry command(std::string id, std::string label) {
        return {Kind::command, std::move(id), std::move(label), StandardEdit::cut, {}};
    }
    static MenuEntry separator() { return {Kind::separator, {}, {}, StandardEdit::cut, {}}; }
    static MenuEntry standard(StandardEdit edit) { return {Kind::standard_edit, {}, {}, edit, {}}; }
    static MenuEntry submenu(std::string title, std::vector<MenuEntry> entries) {
        return {Kind::submenu, {}, std::move(title), StandardEdit::cut, std::move(entries)};
    }
};

struct Menu {
    std::string title;
    std::vector<MenuEntry> entries;
};

using MenuBar = std::vector<Menu>;

}  // namespace zaltor::shell
