// The four edit items of the menu bar performed the way the engine performs its own: the focus
// is given to the web view and the item's editing keys (Ctrl+X, C, V or A) are sent to it as
// keyboard input. Chromium refuses document.execCommand('paste') to web content, and may refuse
// cut and copy without a user gesture; its own editing keys are always honoured, in text fields
// and on selections alike, with the page's own clipboard events.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <vector>

#include "platform/shell.h"

namespace zaltor::platform::webview2 {

// Carried by the keys the shell sends (dwExtraInfo, GetMessageExtraInfo()), so that its own
// accelerators never take them for the user's and send them again.
inline constexpr ULONG_PTR sent_edit_key_mark = 0x5A4C5452;  // "ZLTR"

// Ctrl down, the item's key down and up, Ctrl up; each marked.
std::vector<INPUT> edit_key_input(shell::StandardEdit edit);

}  // namespace zaltor::platform::webview2
