/*
 * Ties a window's hooks to its web view as object data, so that signal handlers given only the
 * view can find them, and sends addresses out to the desktop.
 */
#include "platform/gtk/page_hooks.h"

#include <gio/gio.h>

namespace zaltor::platform::gtk {

namespace {

constexpr const char* hooks_key = "zaltor-page-hooks";

}  // namespace

void hold_page(WebKitWebView* view, PageHooks hooks) {
    // Set before the rules are connected, because their handlers look the hooks up on the view;
    // GObject deletes them with it.
    g_object_set_data_full(G_OBJECT(view), hooks_key, new PageHooks(std::move(hooks)),
                           [](gpointer data) { delete static_cast<PageHooks*>(data); });
    hold_navigation(view);
    hold_context_menu(view);
    hold_drops(view);
}

const PageHooks* page_hooks(WebKitWebView* view) {
    if (!view) return nullptr;
    return static_cast<const PageHooks*>(g_object_get_data(G_OBJECT(view), hooks_key));
}

void open_externally(const PageHooks& hooks, const std::string& url) {
    // A configured opener replaces the desktop's handler entirely: its failure is logged, not
    // retried below.
    if (const auto& opener = hooks.parts->outlets.open_externally) {
        if (Status opened = opener(url); !opened) {
            g_warning("could not open %s: %s", url.c_str(), opened.error().c_str());
        }
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        g_warning("could not open %s: %s", url.c_str(), error->message);
        g_error_free(error);
    }
}

}  // namespace zaltor::platform::gtk
