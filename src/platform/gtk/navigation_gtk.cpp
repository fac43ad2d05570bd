// The navigation rules (platform/navigation_policy.h) on WebKitGTK. Its navigation policy
// does not say which frame navigates, so every navigation is decided as of an unknown frame
// and the top-level document's response is decided again once it is known to be the main
// frame's: a sub-frame's load goes on, a top-level one outside the front end never commits.
#include <libsoup/soup.h>

#include <string>

#include "platform/gtk/page_hooks.h"
#include "platform/page/navigation_policy.h"

namespace zaltor::platform::gtk {

namespace {

shell::NavigationCause cause_of(WebKitNavigationAction* action) {
    if (webkit_navigation_action_is_redirect(action)) return shell::NavigationCause::redirect;
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return shell::NavigationCause::link;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return shell::NavigationCause::form;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return shell::NavigationCause::history;
        case WEBKIT_NAVIGATION_TYPE_OTHER:
            break;
    }
    return shell::NavigationCause::script;
}

void decide_navigation(const PageHooks& hooks, WebKitPolicyDecision* decision, bool new_window) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    const shell::NavigationRequest request{.window_label = hooks.label,
                                           .frame = shell::NavigationFrame::unknown,
                                           .cause = cause_of(action),
                                           .new_window = new_window,
                                           .url = url};
    switch (shell::decide_navigation(hooks.parts->config, request)) {
        case shell::NavigationVerdict::allow:
            webkit_policy_decision_use(decision);
            return;
        case shell::NavigationVerdict::open_externally:
            webkit_policy_decision_ignore(decision);
            open_externally(hooks, url);
            return;
        case shell::NavigationVerdict::refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers) return false;
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
        return false;
    }
    const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// false: the engine's own response rule (sub-frames, other windows).
bool decide_response(const PageHooks& hooks, WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        return false;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* uri = webkit_uri_response_get_uri(response);
    const char* mime = webkit_uri_response_get_mime_type(response);
    const shell::DocumentResponse document{.window_label = hooks.label,
                                           .url = uri ? uri : "",
                                           .mime_type = mime ? mime : "",
                                           .attachment = is_attachment(response)};
    switch (shell::decide_document(hooks.parts->config, document)) {
        case shell::DocumentVerdict::show:
            return false;
        case shell::DocumentVerdict::download:
            webkit_policy_decision_download(decision);
            return true;
        case shell::DocumentVerdict::refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
    return true;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    const PageHooks* hooks = page_hooks(view);
    if (!hooks) return FALSE;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            decide_navigation(*hooks, decision, false);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            decide_navigation(*hooks, decision, true);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return decide_response(*hooks, decision);
    }
    return FALSE;
}

// window.open comes here without a new-window policy decision (target="_blank" links are
// decided above and never reach it): admitted addresses go to the desktop, nothing opens here.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    const PageHooks* hooks = page_hooks(view);
    if (!hooks) return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    const shell::NavigationRequest request{.window_label = hooks->label,
                                           .frame = shell::NavigationFrame::unknown,
                                           .cause = cause_of(action),
                                           .new_window = true,
                                           .url = url};
    if (shell::decide_navigation(hooks->parts->config, request) ==
        shell::NavigationVerdict::open_externally) {
        open_externally(*hooks, url);
    }
    return nullptr;
}

// A failed load of an address the window may not show leaves its page as it was, instead of
// the engine's error page in its place.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const gchar* failing_uri, GError*,
                        gpointer) {
    const PageHooks* hooks = page_hooks(view);
    if (!hooks) return FALSE;
    return shell::may_show_top_level(hooks->parts->config, hooks->label,
                                     failing_uri ? failing_uri : "")
               ? FALSE
               : TRUE;
}

}  // namespace

void hold_navigation(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace zaltor::platform::gtk
