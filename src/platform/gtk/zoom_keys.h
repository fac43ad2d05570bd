// The page's own keys that a browser window gives it and WebKitGTK leaves to the application:
// Ctrl+plus, Ctrl+minus, Ctrl+0 and the Ctrl+wheel zoom the page; Ctrl+Z and Ctrl+Shift+Z
// (Ctrl+Y too) undo and redo in its text fields. They are the engine's keys, not the menu's.
#pragma once

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zaltor::platform::gtk {

// Handles those keys in `window` while `view` has the focus, and the Ctrl+wheel over `view`.
void handle_page_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace zaltor::platform::gtk
