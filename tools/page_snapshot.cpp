// Saves a picture of one embedded page as the shell's origin serves it.
//
//   zaltor_page_snapshot <page> <output.png> [<delay ms> [<event> <payload>]...]
//
// Opens zaltor://localhost/<page> in an undecorated 500 x 400 window, waits for the page to
// load plus <delay ms> (1500 by default), and writes the visible area as a PNG. Pairs of
// <event> <payload> are sent to the page's listeners (window.zaltor.listen) right after the
// load, through the shell's own page bridge script.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/page_bridge.h"
#include "platform/bridge/script_text.h"
#include "platform/platform.h"
#include "startup/embedded_assets.h"

namespace {

// Serves the embedded page over a custom URI scheme inside a GTK main loop and turns the result
// into a process exit code. The chain runs from main through load_changed, which sends the events
// and starts a timer, to take_snapshot and then snapshot_done, which writes the file and ends the
// loop. All steps share one Job on main's stack, which stays valid because main does not return
// before gtk_main does. The exit code starts at 1 and becomes 0 only after the PNG is written, so
// every other way out of the loop reports failure.
struct Job {
    std::string page;
    std::string output;
    unsigned delay_ms = 1500;
    std::vector<std::pair<std::string, std::string>> events;
    int exit_code = 1;
};

void serve(WebKitURISchemeRequest* request, gpointer) {
    const zaltor::shell::AssetResponse r = zaltor::serve_embedded_asset(
        zaltor::platform::os_platform(), webkit_uri_scheme_request_get_path(request));
    // The stream may be read after this function returns and r is gone, so it gets its own copy of
    // the body, released with g_free.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        g_memdup2(r.body.data(), r.body.size()), static_cast<gssize>(r.body.size()), g_free);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response,
                                                (r.mime_type + "; charset=utf-8").c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, so they are not freed here, unlike the response
    // and stream references below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void snapshot_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A null surface means that error is set. Otherwise the caller owns the surface and both
    // remaining branches destroy it.
    if (surface == nullptr) {
        std::cerr << "snapshot failed: " << error->message << "\n";
        g_error_free(error);
    } else if (cairo_surface_write_to_png(surface, job->output.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::cerr << "cannot write " << job->output << "\n";
        cairo_surface_destroy(surface);
    } else {
        job->exit_code = 0;
        cairo_surface_destroy(surface);
    }
    gtk_main_quit();
}

gboolean take_snapshot(gpointer view) {
    // A timeout callback receives a single pointer, here the view, so the job is fetched from the
    // object data that main attached.
    auto* job = static_cast<Job*>(g_object_get_data(G_OBJECT(view), "job"));
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_done, job);
    return G_SOURCE_REMOVE;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // The signal also fires for earlier stages of a load. Acting on those would send events before
    // the page's listeners could be in place.
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* job = static_cast<Job*>(data);
    for (const auto& [name, payload] : job->events) {
        // The event text is embedded as a JavaScript string literal and handed to the bridge's
        // receive function.
        const std::string script =
            "window.zaltor.__receive(" +
            zaltor::script_string_literal(zaltor::bridge::event_text(name, payload)) + ", 0);";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
    // The delay starts once the scripts are submitted, without waiting for their results, so it
    // must also cover the page's reaction to the events.
    g_timeout_add(job->delay_ms, take_snapshot, view);
}

// Ends the loop without touching the exit code, which therefore stays 1.
gboolean give_up(gpointer) {
    std::cerr << "the page did not load in time\n";
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    // After the delay, arguments must come in pairs, so argc must be even: 4 is a delay alone, 6
    // adds one event, and 5 is rejected as an event without a payload.
    if (argc < 3 || (argc > 3 && argc % 2 != 0)) {
        std::cerr << "usage: " << argv[0]
                  << " <page> <output.png> [<delay ms> [<event> <payload>]...]\n";
        return 2;
    }
    Job job;
    job.page = argv[1];
    job.output = argv[2];
    // Text that does not start with a number gives 0, which means no added delay.
    if (argc >= 4) job.delay_ms = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    for (int i = 4; i + 1 < argc; i += 2) job.events.emplace_back(argv[i], argv[i + 1]);

    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "no display\n";
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_new();
    // The scheme must be registered on the context before the view loads its first address.
    webkit_web_context_register_uri_scheme(context, "zaltor", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The shell's own page bridge, without a channel to post on: events arrive as the shell
    // delivers them.
    const std::string bridge = zaltor::bridge::top_frame_script(
        zaltor::bridge::make_key(zaltor::platform::os_platform().random_bytes), {});
    // Injection at document start makes the bridge available before the page's own scripts run and
    // register listeners.
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // Context and content manager can only be set at construction, so both are passed as
    // properties here.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_set_data(G_OBJECT(view), "job", &job);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), &job);
    gtk_container_add(GTK_CONTAINER(window), view);
    // A window that is not resizable follows its content's requested size, so this request fixes
    // the picture's dimensions.
    gtk_widget_set_size_request(view, 500, 400);
    gtk_widget_show_all(window);
    const std::string uri = "zaltor://localhost/" + job.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    // The 30 seconds cover loading, the delay and the snapshot together, since nothing cancels
    // this timer after the load.
    g_timeout_add_seconds(30, give_up, nullptr);
    gtk_main();
    return job.exit_code;
}
