// Files dropped on the main window, on WebView2. The engine hands dropped files to the page
// alone, and opens a drop the page does not take: the page's bridge takes every drop of files
// and posts the File objects beside its keyed drop message (transport_webview2.js), and the
// shell reads their paths from the message's additional objects and hands them to the front
// end as the files-dropped event (platform/page/dropped_files.h).
//
// Chosen over turning the engine's external drops off (ICoreWebView2Controller4's
// AllowExternalDrop) with a drop target of the shell's own: the view's window belongs to the
// engine's process, so a drop target registered on the shell's window never sees a drop over
// the page, and the page's own drop zones would see no drop at all.
#pragma once

#include "platform/webview2/layer.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "platform/shell.h"

namespace zaltor::platform::webview2 {

// The absolute paths of the files that came beside a web message (its additional objects that
// are files), in order; none from a runtime without additional objects.
std::vector<std::string> carried_files(ICoreWebView2WebMessageReceivedEventArgs* args);

// A drop message from the top-level document at `source` in the window `window_label`: its
// files go to that page as the files-dropped event (through `emit`) when the document is the
// front end in the main window; nothing for any other page or window, or a drop of no files.
void hand_dropped_files(
    const shell::ShellConfig& config, const std::string& window_label, const std::string& source,
    ICoreWebView2WebMessageReceivedEventArgs* args,
    const std::function<void(std::string_view event, std::string_view payload)>& emit);

}  // namespace zaltor::platform::webview2
