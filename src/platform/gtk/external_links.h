// New-window requests of a page (target="_blank" links, window.open): nothing opens inside
// the shell; admitted addresses go to the desktop's default handler.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include <string>

namespace zaltor::gtk {

// `pattern` must outlive the view (it is the shell configuration's).
void handle_new_window_requests(WebKitWebView* view, const std::string* pattern);

}  // namespace zaltor::gtk
