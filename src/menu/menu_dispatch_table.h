// What each menu command does: the French log text and the script run in the main window.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zaltor::menu {

struct MenuAction {
    enum class Form {
        handler,       // "object.method": calls window.object.method() when the object exists
        user_handler,  // "method" of window.userMenuHandlers, called when it exists
        script,        // a script written out in full
        quit,          // ends the process
    };
    Form form;
    std::string_view text;
};

struct DispatchRow {
    std::string_view id;
    std::string_view log_text;
    MenuAction action;
};

std::span<const DispatchRow> dispatch_rows();

// The row for `id` (byte for byte, case-sensitive), or nullptr.
const DispatchRow* find_dispatch_row(std::string_view id);

// The script evaluated for `action`; empty for quit.
std::string action_script(const MenuAction& action);

}  // namespace zaltor::menu
