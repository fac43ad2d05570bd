// The floor of the command round-trip benchmark: a bare GTK + WebKitGTK window whose page
// posts a message to a script message handler with reply, which answers at once with the
// same value. Prints "RESULT <json>" when the page has timed its calls, then ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_roundtrip_page.h"

namespace {

zaltor::bench::RoundTripClock clock_;
int count_ = 10000;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    if (message.rfind("RESULT ", 0) == 0) {
        auto figures = clock_.figures(message.substr(7), static_cast<std::size_t>(count_));
        std::printf("RESULT %s\n", figures.dump().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    clock_.tick();
    JSCValue* echo = jsc_value_new_string(jsc_value_get_context(value), message.c_str());
    webkit_script_message_reply_return_value(reply, echo);
    g_object_unref(echo);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    count_ = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int count = count_;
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
    std::string page = std::string("<!DOCTYPE html><html><body><script>") +
                       zaltor::bench::roundtrip_script +
                       "const post = (m) => window.webkit.messageHandlers.echo.postMessage(m);"
                       "zaltorRoundTrip(() => post('{\"id\":1}'), (r) => post('RESULT ' + r), " +
                       std::to_string(count) + ");</script></body></html>";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 1;
}
