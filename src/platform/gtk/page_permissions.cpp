#include "platform/gtk/page_permissions.h"

namespace zaltor::platform::gtk {
namespace {

struct Asker {
    const shell::ShellConfig& config;
    std::string label;
};

// Notifications go through the desktop's notification service (the engine's own delivery);
// the clipboard is read for navigator.clipboard.readText and read().
bool front_end_may(WebKitPermissionRequest* request) {
    return WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
           WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
}

bool shows_front_end(WebKitWebView* view, const Asker& asker) {
    const char* uri = webkit_web_view_get_uri(view);
    return shell::is_front_end_document(asker.config.web, asker.config.command_window_label,
                                        asker.label, uri ? uri : "");
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    if (shows_front_end(view, *static_cast<const Asker*>(data)) && front_end_may(request)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// The engine lets a script read the clipboard without the user's paste gesture only through
// this setting: it follows the document, on for the front end and off for any other.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    webkit_settings_set_javascript_can_access_clipboard(
        webkit_web_view_get_settings(view),
        shows_front_end(view, *static_cast<const Asker*>(data)));
}

// navigator.permissions.query tells the same as a request would answer.
gboolean on_permission_query(WebKitWebView* view, WebKitPermissionStateQuery* query,
                             gpointer data) {
    const std::string name = webkit_permission_state_query_get_name(query);
    if (name != "notifications" && name != "clipboard-read") return FALSE;
    webkit_permission_state_query_finish(query,
                                         shows_front_end(view, *static_cast<const Asker*>(data))
                                             ? WEBKIT_PERMISSION_STATE_GRANTED
                                             : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

}  // namespace

void grant_front_end_notifications(WebKitWebContext* context, const shell::WebPlatformConfig& web) {
    if (web.front_end_origin.empty()) return;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(web.front_end_origin.c_str());
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
}

void decide_page_permissions(WebKitWebView* view, const shell::ShellConfig& config,
                             std::string label) {
    auto* asker = new Asker{config, std::move(label)};
    g_signal_connect_data(
        view, "permission-request", G_CALLBACK(on_permission_request), asker,
        [](gpointer data, GClosure*) { delete static_cast<Asker*>(data); },
        static_cast<GConnectFlags>(0));
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_permission_query), asker);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), asker);
}

}  // namespace zaltor::platform::gtk
