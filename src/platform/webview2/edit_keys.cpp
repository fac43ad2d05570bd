/*
 * Builds the keyboard events for one edit command by finding its key in the shared table of edit
 * items. Ctrl is pressed first and released last, so the letter counts as a shortcut.
 */
#include "platform/webview2/edit_keys.h"

#include "platform/win32/menu_window.h"

namespace zaltor::platform::webview2 {
namespace {

INPUT key(WORD virtual_key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.ki.dwExtraInfo = sent_edit_key_mark;
    return input;
}

}  // namespace

std::vector<INPUT> edit_key_input(shell::StandardEdit edit) {
    for (const auto& item : win32::standard_edit_items()) {
        if (item.edit != edit) continue;
        return {key(VK_CONTROL, false), key(item.key, false), key(item.key, true),
                key(VK_CONTROL, true)};
    }
    // An edit absent from the table sends nothing.
    return {};
}

}  // namespace zaltor::platform::webview2
