#include "platform/gtk/app_identity.h"

#include <gtk/gtk.h>

namespace zaltor::platform::gtk {

void set_application_id(const shell::ShellConfig& config) {
    if (!config.application_id.empty()) g_set_prgname(config.application_id.c_str());
    // The name for people (desktop notifications, the toolkit's defaults); the program name
    // stays the id, which the window class and the desktop entry match.
    if (!config.web.display_name.empty()) g_set_application_name(config.web.display_name.c_str());
}

void name_accessible_application(const shell::ShellConfig& config) {
    if (config.web.display_name.empty()) return;
    AtkObject* root = atk_get_root();
    if (!root) return;
    // The toolkit's application node answers its name with the program name, the id, whatever
    // name it is given: its class is told to answer with the application's name instead.
    ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* {
        return g_get_application_name();
    };
}

void set_default_icon(const shell::ShellConfig& config) {
    // GTK's start-up sets the class from the program name; ours is the application id as is.
    if (!config.application_id.empty()) gdk_set_program_class(config.application_id.c_str());
    GList* icons = nullptr;
    for (const std::string& file : config.icon_files) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr))
            icons = g_list_append(icons, pixbuf);
    }
    if (icons) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    } else if (!config.application_id.empty()) {
        gtk_window_set_default_icon_name(config.application_id.c_str());
    }
}

}  // namespace zaltor::platform::gtk
