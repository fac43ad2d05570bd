// GTK rendering of the platform-neutral menu model (private to the GTK shell).
#pragma once

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/window/menu_model.h"

namespace zaltor::platform::gtk {

// Builds a GtkMenuBar for `bar`. Choosing a command item calls `on_command(id)` on the UI
// thread. The standard edit items (Cut, Copy, Paste, Select all, with their usual shortcuts
// registered in `accel_group`) act on the web view returned by `target_view` through
// WebKit's editing commands and never call `on_command`.
GtkWidget* build_menu_bar(const shell::MenuBar& bar,
                          std::function<void(const std::string& id)> on_command,
                          std::function<WebKitWebView*()> target_view, GtkAccelGroup* accel_group);

}  // namespace zaltor::platform::gtk
