#include "platform/gtk/gtk_shell.h"
#include "platform/platform.h"

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <limits>

namespace zaltor::platform {

Platform desktop_platform() {
    Platform p = os_platform();
    p.run_shell = gtk::run_shell;
    // A box of its own (no parent window): the shell may have none, or none that still works.
    // Without a display there is nothing to show it on.
    p.fatal_message = [](const std::string& title, const std::string& message) {
        if (!gtk_init_check(nullptr, nullptr)) return;
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
    };
    // JavaScriptCore, WebKitGTK's engine, holds strings of at most 2^31 - 1 code units
    // (JSString::MaxLength, std::numeric_limits<int32_t>::max(), in
    // Source/JavaScriptCore/runtime/JSString.h; MDN's String: length page gives the same figure
    // for Safari); a longer join of the pieces throws in the page.
    p.longest_page_string = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return p;
}

}  // namespace zaltor::platform
