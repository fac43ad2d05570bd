// The floor of the large-payload benchmark: a bare GTK + WebKitGTK window whose page asks a
// script message handler with reply for a file, which reads it whole and answers with it as
// one string (no escaping, no JSON). Usage: bench_floor_payload <file> <reps>. Prints
// "RESULT <json>" with the page's times and this process's peak memory, then ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "payload_page.h"

namespace {

std::string path_;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    if (message.rfind("RESULT ", 0) == 0) {
        auto figures = nlohmann::json::parse(message.substr(7), nullptr, false);
        figures["peak_bytes"] = zaltor::bench::peak_resident_bytes();
        std::printf("RESULT %s\n", figures.dump().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::string content;
    {
        std::ifstream in(path_, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    GBytes* bytes = g_bytes_new_take(g_memdup2(content.data(), content.size()), content.size());
    content = std::string();
    JSCValue* answer = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    path_ = argv[1];
    const int reps = std::atoi(argv[2]);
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
                       zaltor::bench::payload_script +
                       "const post = (m) => window.webkit.messageHandlers.echo.postMessage(m);"
                       "zaltorPayload(() => post('read'), (r) => post('RESULT ' + r), " +
                       std::to_string(reps) + ");</script></body></html>";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 1;
}
