// The page's alert, confirm and prompt, and the leave-page question (beforeunload), in the
// shell's own dialog owned by the window and titled with the application's display name, with
// the configuration's button labels, instead of the engine's "<address> says". The engine's
// own dialogs are off (AreDefaultScriptDialogsEnabled), so every kind arrives here; the
// leave-page question is a confirmation whose acceptance lets the page go.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "platform/page/web_platform.h"
#include "platform/window/ui_thread.h"

namespace zaltor::platform::webview2 {

struct ScriptDialog {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    std::string message;       // UTF-8
    std::string default_text;  // a prompt's
};

struct ScriptDialogAnswer {
    bool accepted = false;  // OK: confirmed, the prompt's text given, the page left
    std::string text;       // a prompt's, when accepted
};

// UI thread: shows `dialog` modal over `owner` and returns once it is answered (closing it or
// Escape refuses; an owner that is no window any more refuses at once, showing nothing). A
// leave-page question without a text gets the configuration's (shell::script_dialog_text).
ScriptDialogAnswer ask_script_dialog(HWND owner, const shell::WebPlatformConfig& web,
                                     const ScriptDialog& dialog);

// Shows the script dialogs of `view` over `owner`: each from a task of its own on `ui` (the
// dialog's modal loop must not run inside the engine's event), the page waiting on the event's
// deferral until it is answered. `ui` and `web` outlive the view.
void show_script_dialogs(ICoreWebView2* view, HWND owner, const shell::WebPlatformConfig& web,
                         const shell::UiThread& ui);

// The command id of a prompt's text field, for the tests that fill it as a user would.
inline constexpr int script_dialog_text_id = 100;

}  // namespace zaltor::platform::webview2
