// The web view's settings: a release window offers only what the application means. No
// developer tools, none of the browser's own keys that navigate, reload, print, find or open
// tools (the editing keys stay), no swipe navigation, no autofill and no saved passwords.
#pragma once

#include "platform/webview2/layer.h"

#include <functional>
#include <string>

#include "WebView2.h"

namespace zaltor::platform::webview2 {

// Applies the settings to `view`'s. A setting the runtime does not have (an older runtime
// than the SDK's) is named to `missing`, once each.
void apply_view_settings(ICoreWebView2* view,
                         const std::function<void(const std::string&)>& missing);

}  // namespace zaltor::platform::webview2
