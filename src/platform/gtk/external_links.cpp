/*
 * Intercepts a web view's requests for new windows and hands their addresses to the desktop
 * instead. The policy handler sees a request first, launches the default application if the
 * address passes the pattern, and refuses the window either way. The create handler behind it
 * supplies no widget.
 */
#include "platform/gtk/external_links.h"

#include <gio/gio.h>

#include "platform/external_open.h"

namespace zaltor::gtk {

namespace {

void open_if_admitted(const std::string& pattern, const char* uri) {
    if (!uri || !may_open_externally(pattern, uri)) return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        g_warning("could not open %s: %s", uri, error->message);
        g_error_free(error);
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer pattern) {
    // FALSE leaves ordinary navigations and responses to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    open_if_admitted(*static_cast<const std::string*>(pattern),
                     webkit_uri_request_get_uri(request));
    // The decision is settled here even when the address was not admitted; TRUE keeps later
    // handlers from deciding it again.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Reached only if a new-window request got past the policy above: still nothing opens here.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

}  // namespace

void handle_new_window_requests(WebKitWebView* view, const std::string* pattern) {
    // The cast only fits the gpointer parameter: the handler reads the pattern as const.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                     const_cast<std::string*>(pattern));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace zaltor::gtk
