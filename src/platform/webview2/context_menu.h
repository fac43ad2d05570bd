// The context-menu rule (platform/page/context_menu_policy.h) on WebView2: ContextMenuRequested
// (ICoreWebView2_11) cuts the engine's menu down to its editing items before it shows, by the
// items' unlocalized names; nothing is shown when none is left. A runtime without the event
// shows no context menu at all (AreDefaultContextMenusEnabled off), and says so.
#pragma once

#include "platform/webview2/layer.h"

#include "WebView2.h"
#include "platform/webview2/page_navigation.h"

namespace zaltor::platform::webview2 {

void hold_context_menu(ICoreWebView2* view, const PageRules& rules);

}  // namespace zaltor::platform::webview2
