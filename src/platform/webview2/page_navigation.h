// What a window's page may navigate to and what its context menu offers, on WebView2: the
// neutral rules (platform/page/navigation_policy.h, context_menu_policy.h) applied to the
// view's events.
//
// NavigationStarting is the top-level document's alone (sub-frames raise
// FrameNavigationStarting, which keeps the engine's rules), so every navigation is decided as a
// top-level one: a refusal cancels it, an address the external-open rule admits goes to the
// desktop's handler once, and the request the engine sends for it all the same is answered by
// the shell (WebResourceRequested of documents), never by the network. WebView2 says whether a
// navigation is a redirect, a history step (NavigationKind), a form posted (its request headers
// carry the body's Content-Type) or the user's gesture (a link, a form sent with GET, a dropped
// file, the shell's own Navigate); anything else is a script's. The
// response of an admitted top-level navigation is decided once it arrives
// (WebResourceResponseReceived): a document the window cannot show is stopped before it replaces
// the page and saved instead. The context menu keeps only the editing items (ContextMenuRequested);
// a runtime without that event shows none.
#pragma once

#include "platform/webview2/layer.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "WebView2.h"
#include "platform/shell.h"

namespace zaltor::platform::webview2 {

struct PageRules {
    std::string window_label;
    // The shell's configuration: the front end, the asset scheme, the external-open rule and
    // the main window's label.
    shell::ShellConfig config;
    // Opens an address the rule admitted with the desktop's default handler.
    std::function<void(const std::string& url)> open_externally;
    // A line for standard error.
    std::function<void(std::string_view line)> error_line;
};

// Holds `view`'s page to the rules for as long as the view lives (UI thread).
void hold_page_rules(ICoreWebView2* view, const std::shared_ptr<const PageRules>& rules);

// A new-window request (window.open, target="_blank"): never a window of the engine's own; an
// address the new-window rule admits goes to the desktop's handler.
void decide_new_window(const PageRules& rules, ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace zaltor::platform::webview2
