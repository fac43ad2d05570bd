// The window both WebKitGTK floors share: a bare GTK window with a web view whose page posts
// to a script message handler with reply named "echo" (reached from the page as `post(m)`),
// answered by `on_message`. Runs the event loop; the handler ends the process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace zaltor::bench {

using EchoHandler = gboolean (*)(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                 gpointer);

inline int run_echo_view(int& argc, char**& argv, EchoHandler on_message,
                         const std::string& page_script) {
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo",
                                                                           nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    const std::string page =
        "<!DOCTYPE html><html><body><script>"
        "const post = (m) => window.webkit.messageHandlers.echo.postMessage(m);" +
        page_script + "</script></body></html>";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 1;
}

}  // namespace zaltor::bench
