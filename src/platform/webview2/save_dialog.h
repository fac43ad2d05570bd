// Where to save a download, asked with the common save dialog of Windows. Private to the
// WebView2 shell.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/page/page_outlets.h"

namespace zaltor::platform::webview2 {

// The user's download folder (the Downloads known folder), in UTF-8; empty when Windows has
// none for the user.
std::string downloads_folder();

// UI thread, outside any engine event (the dialog runs a modal loop of its own): the common
// save dialog owned by `owner`, the suggested name in the question's folder first, asking the
// user itself before it hands back a file that is there. Nothing when the user cancelled or
// the dialog could not be shown.
std::optional<shell::SaveChoice> ask_save_path(HWND owner, const shell::SaveQuestion& question);

}  // namespace zaltor::platform::webview2
