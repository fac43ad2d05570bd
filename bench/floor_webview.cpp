// The floor of the start-up benchmark: the least a GTK + WebKitGTK program does to show one
// 500 x 400 window on an inline page. Writes the same load-finished line as the shell's
// benchmark hook, then keeps running until it is stopped.
//
// Usage: bench_floor_webview [page.html [software]]: the page's text instead of the one-line
// page (the shell's splash page, to tell the page's own cost from the shell's), painted in
// software with "software" (as the shell paints its splash).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::fprintf(stderr, "zaltor-bench: load-finished floor\n");
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new();
    if (argc > 2 && std::string(argv[2]) == "software") {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_widget_set_size_request(view, 500, 400);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    std::string page =
        "<!DOCTYPE html><html><body style=\"background:#111;color:#eee\">"
        "<h1>Floor</h1><p>Loading...</p></body></html>";
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "bench_floor_webview: cannot read %s\n", argv[1]);
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        page = text.str();
    }
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
    gtk_widget_show_all(window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
    return 0;
}
