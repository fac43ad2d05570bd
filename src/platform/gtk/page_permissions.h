// What a page may ask of the desktop beyond the page itself: desktop notifications and reading
// the clipboard are granted to the front end in the command window, every other request of
// any page is refused.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell.h"

namespace zaltor::platform::gtk {

// The front end's origin may show notifications from the start (Notification.permission is
// "granted" without a request, as for an installed web application).
void grant_front_end_notifications(WebKitWebContext* context, const shell::WebPlatformConfig& web);

// Answers the permission requests and permission queries of the pages `view` shows in window
// `label`, and lets the front end's document (only it) read the clipboard without the user's
// paste gesture; `config` outlives the view.
void decide_page_permissions(WebKitWebView* view, const shell::ShellConfig& config,
                             std::string label);

}  // namespace zaltor::platform::gtk
