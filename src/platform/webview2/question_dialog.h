// A question in a modal task dialog over a window. Private to the WebView2 shell.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <cstddef>

#include "platform/shell.h"
#include "platform/util/result.h"

namespace zaltor::platform::webview2 {

// UI thread: shows `question` in a task dialog owned by `owner` (its title, the message as the
// main instruction, the detail below it, one button per choice in order) and returns once a
// button is chosen: its index. Neither Escape nor the system menu closes it. Fails when the
// dialog cannot be shown or goes away without an answer (its owner was destroyed).
Result<std::size_t> ask_in_dialog(HWND owner, const shell::Question& question);

// The dialog's window class, and the command id of the button for choice `index`, for the
// tests that read and answer it as a user would.
inline constexpr const wchar_t* question_dialog_class = L"#32770";
inline constexpr int first_choice_id = 1000;

}  // namespace zaltor::platform::webview2
