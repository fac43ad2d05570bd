// Drops on the main window (platform/dropped_files.h) on GTK: a drag from outside the view that
// carries addresses (files, links) is taken from the engine, which would otherwise navigate to
// the dropped address and withholds dropped files from pages; its local files reach the page as
// the files-dropped event. Drags inside the page (text, elements) stay the engine's.
#include <string>
#include <vector>

#include "platform/gtk/page_hooks.h"
#include "platform/page/dropped_files.h"

namespace zaltor::platform::gtk {

namespace {

constexpr const char* drop_key = "zaltor-drop";

// The drop being read, if one was taken from the engine.
struct DropState {
    GdkDragContext* taken = nullptr;
};

DropState& state_of(GtkWidget* view) {
    return *static_cast<DropState*>(g_object_get_data(G_OBJECT(view), drop_key));
}

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool carries_addresses(GdkDragContext* context) {
    static const char* const address_targets[] = {"text/uri-list", "_NETSCAPE_URL",
                                                  "text/x-moz-url"};
    for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next) {
        char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(it->data));
        bool address = false;
        for (const char* target : address_targets)
            address = address || g_strcmp0(name, target) == 0;
        g_free(name);
        if (address) return true;
    }
    return false;
}

bool offers_uri_list(GdkDragContext* context) {
    for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next) {
        if (GDK_POINTER_TO_ATOM(it->data) == uri_list()) return true;
    }
    return false;
}

// A drag this rule takes: from outside the view, with addresses in it.
bool is_taken(GtkWidget* view, GdkDragContext* context) {
    const PageHooks* hooks = page_hooks(WEBKIT_WEB_VIEW(view));
    if (!hooks || hooks->label != hooks->parts->config.main_window.label) return false;
    return gtk_drag_get_source_widget(context) != view && carries_addresses(context);
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                        gpointer) {
    if (!is_taken(view, context)) return FALSE;
    gdk_drag_status(
        context, offers_uri_list(context) ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!is_taken(view, context)) return FALSE;
    if (!offers_uri_list(context)) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    state_of(view).taken = context;
    gtk_drag_get_data(view, context, uri_list(), time);
    return TRUE;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    char** uris = gtk_selection_data_get_uris(data);
    for (char** uri = uris; uri && *uri; ++uri) {
        if (char* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer) {
    DropState& state = state_of(view);
    if (state.taken != context) return;
    state.taken = nullptr;
    // Ours alone: the engine never sees the drop it did not ask for.
    g_signal_stop_emission_by_name(view, "drag-data-received");
    const std::vector<std::string> paths = local_paths(data);
    const PageHooks* hooks = page_hooks(WEBKIT_WEB_VIEW(view));
    if (hooks && !paths.empty()) {
        hooks->emit(shell::files_dropped_event, shell::dropped_files_payload(paths));
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
}

}  // namespace

void hold_drops(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), drop_key, new DropState,
                           [](gpointer data) { delete static_cast<DropState*>(data); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

}  // namespace zaltor::platform::gtk
