/*
 * Shows the configured page in place of a front-end document that could not be loaded. Two signals
 * feed it: an answer with an error status is caught at the policy decision and replaced from an
 * idle callback, while a load that broke off is replaced at once. Both handlers read one watch,
 * allocated per view, and both leave other documents to the handlers after them.
 */
#include "platform/gtk/load_failure.h"

namespace zaltor::platform::gtk {
namespace {

// Keeps a reference to the configuration, not a copy, so the configuration must stay alive as long
// as the signal connections do.
struct Watch {
    const shell::ShellConfig& config;
    std::string label;

    bool is_front_end(const char* uri) const {
        return uri &&
               shell::is_front_end_document(config.web, config.command_window_label, label, uri);
    }
};

// Holds the view weakly, since it may be destroyed before the idle callback runs; the strings are
// copies for the same reason.
struct PendingPage {
    GWeakRef view;
    std::string html;
    std::string uri;
};

// The page replaces the document at its own address, so the history holds one entry for it.
void show_page(WebKitWebView* view, const std::string& html, const std::string& uri) {
    webkit_web_view_load_alternate_html(view, html.c_str(), uri.c_str(), nullptr);
}

// Not from inside the policy decision: the refused load must end first.
void show_page_later(WebKitWebView* view, std::string html, std::string uri) {
    auto* pending = new PendingPage{{}, std::move(html), std::move(uri)};
    g_weak_ref_init(&pending->view, view);
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<PendingPage*>(data);
            // Yields a strong reference, or null when the view is gone; in that case only the
            // clean-up below runs.
            if (GObject* view = static_cast<GObject*>(g_weak_ref_get(&pending->view))) {
                show_page(WEBKIT_WEB_VIEW(view), pending->html, pending->uri);
                g_object_unref(view);
            }
            g_weak_ref_clear(&pending->view);
            delete pending;
            return G_SOURCE_REMOVE;
        },
        pending);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const auto* watch = static_cast<const Watch*>(data);
    const char* uri = webkit_uri_response_get_uri(response);
    const int status = static_cast<int>(webkit_uri_response_get_status_code(response));
    // A 404 or 503 for the front end goes on to the page; 200, or a status of 0, returns FALSE and
    // the load continues.
    if (status < 400 || !watch->is_front_end(uri)) return FALSE;
    // Ending the load this way may raise load-failed with a policy error, which on_load_failed
    // passes over, so the page is not shown twice.
    webkit_policy_decision_ignore(decision);
    show_page_later(view, watch->config.web.load_failure_page({uri, status, {}}), uri);
    return TRUE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error,
                        gpointer data) {
    // Loads that were stopped, replaced or refused on purpose are no failure to explain.
    if (!error || error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    const auto* watch = static_cast<const Watch*>(data);
    if (!watch->is_front_end(uri)) return FALSE;
    // Status 0 tells the page builder that there was no HTTP answer; the error's message takes its
    // place.
    show_page(view, watch->config.web.load_failure_page({uri, 0, error->message}), uri);
    return TRUE;
}

}  // namespace

void explain_load_failures(WebKitWebView* view, const shell::ShellConfig& config,
                           std::string label) {
    if (!config.web.load_failure_page) return;
    auto* watch = new Watch{config, std::move(label)};
    g_signal_connect_data(
        view, "decide-policy", G_CALLBACK(on_decide_policy), watch,
        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); },
        static_cast<GConnectFlags>(0));
    // Borrows the watch that the decide-policy connection owns and deletes: the two must be
    // disconnected together.
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), watch);
}

}  // namespace zaltor::platform::gtk
