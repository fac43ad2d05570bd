// The process's explicit application id (AppUserModelID), which the taskbar groups windows by
// and matches with a pinned shortcut. The installer's shortcut carries com.zaltor.<edition id>
// (packaging/windows_installer.cmake); without an explicit id, WebView2 stamps one of its own
// on the window and a pinned shortcut starts a second button.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <string>

namespace zaltor::platform::webview2 {

// Sets the id for the whole process; to be called before its first window.
HRESULT set_process_application_id(const std::wstring& id);

}  // namespace zaltor::platform::webview2
