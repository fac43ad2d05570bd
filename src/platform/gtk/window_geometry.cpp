/*
 * Keeps a window's unmaximised frame attached to the window itself, so that its place can be
 * reported even while it is maximised. Opening a window attaches the record, then connects the
 * configure handler that refreshes it, and only then applies a chosen place. Reading the place
 * back picks between that record and live geometry. Monitor work areas feed both the choice of
 * place and the minimum size.
 */
#include "platform/gtk/window_geometry.h"

namespace zaltor::platform::gtk {
namespace {

constexpr const char* kNormalPlaceKey = "zaltor-normal-place";

shell::Rect* normal_place(GtkWindow* window) {
    return static_cast<shell::Rect*>(g_object_get_data(G_OBJECT(window), kNormalPlaceKey));
}

shell::Rect measured(GtkWindow* window) {
    shell::Rect r;
    gtk_window_get_position(window, &r.x, &r.y);
    gtk_window_get_size(window, &r.width, &r.height);
    return r;
}

// Remembers the place while the window is neither maximised nor full-screen, so that a
// maximised window is stored with the place it returns to.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // Before the widget has a GdkWindow the state is empty and counts as normal, leaving the
    // visibility test to decide.
    const auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    const bool normal = !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                   GDK_WINDOW_STATE_ICONIFIED));
    if (normal && gtk_widget_get_visible(widget)) *normal_place(window) = measured(window);
    // FALSE lets the event's other handlers run, GTK's own included.
    return FALSE;
}

}  // namespace

std::vector<shell::Rect> monitor_work_areas() {
    std::vector<shell::Rect> areas;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return areas;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle r;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
        areas.push_back({r.x, r.y, r.width, r.height});
    }
    return areas;
}

void open_at_chosen_place(GtkWindow* window, const shell::PlaceChooser& choose) {
    auto* normal = new shell::Rect{};
    // Attached before the signal is connected, since the handler dereferences it unchecked; the
    // window frees it through the deleter.
    g_object_set_data_full(G_OBJECT(window), kNormalPlaceKey, normal,
                           [](gpointer p) { delete static_cast<shell::Rect*>(p); });
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
    if (!choose) return;
    const auto place = choose(monitor_work_areas());
    if (!place) return;
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_set_default_size(window, place->frame.width, place->frame.height);
    gtk_window_move(window, place->frame.x, place->frame.y);
    *normal = place->frame;
    if (place->maximized) gtk_window_maximize(window);
}

void keep_minimum_size(GtkWindow* window, shell::Size minimum) {
    // One positive dimension is enough to go on: 800 x 0 still sets hints.
    if (minimum.width <= 0 && minimum.height <= 0) return;
    const std::vector<shell::Rect> areas = monitor_work_areas();
    const shell::Size usable = shell::usable_minimum(minimum, areas);
    GdkGeometry hints{};
    hints.min_width = usable.width;
    hints.min_height = usable.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

shell::WindowPlace current_place(GtkWindow* window) {
    const bool maximized = gtk_window_is_maximized(window);
    const shell::Rect* normal = normal_place(window);
    // Width 0 means no frame was recorded yet, so live geometry stands in. With 1000 x 700
    // recorded, a window maximised to 1920 x 1080 reports 1000 x 700 and true.
    if (!maximized || !normal || normal->width == 0) return {measured(window), maximized};
    return {*normal, true};
}

}  // namespace zaltor::platform::gtk
