// Placeholder: replaced by the GTK menu bar renderer.
#include "platform/gtk/gtk_menu.h"

namespace zaltor::gtk {

GtkWidget* build_menu_bar(const shell::MenuBar&, std::function<void(const std::string&)>,
                          std::function<WebKitWebView*()>, GtkAccelGroup*) {
    return gtk_menu_bar_new();
}

}  // namespace zaltor::gtk
