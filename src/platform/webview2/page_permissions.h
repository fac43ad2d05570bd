// What a page may ask of the desktop beyond the page itself: desktop notifications and reading
// the clipboard are granted to the front end's document in the command window, every other
// request of any page is refused (the engine asks the user nothing).
#pragma once

#include "platform/webview2/layer.h"

#include <string>
#include <string_view>

#include "WebView2.h"
#include "platform/shell.h"

namespace zaltor::platform::webview2 {

// The answer to a request of `kind` by the content at `requester` while window `label` shows
// the top-level document at `document`.
COREWEBVIEW2_PERMISSION_STATE permission_for(const shell::ShellConfig& config,
                                             std::string_view label,
                                             COREWEBVIEW2_PERMISSION_KIND kind,
                                             std::string_view requester, std::string_view document);

// The front end's origin may show notifications from the start (Notification.permission is
// "granted" without a request, as for an installed web application): set in the view's profile
// where the runtime has ICoreWebView2Profile4. Nothing without a front-end origin.
void grant_front_end_notifications(ICoreWebView2* view, const shell::WebPlatformConfig& web);

// Answers the permission requests of the pages `view` shows in window `label`; `config`
// outlives the view. The answers are not kept in the profile: every request is decided here.
void decide_page_permissions(ICoreWebView2* view, const shell::ShellConfig& config,
                             std::string label);

}  // namespace zaltor::platform::webview2
