#include "platform/gtk/zoom_keys.h"

#include <cmath>
#include <optional>

#include "platform/page/zoom_steps.h"

namespace zaltor::platform::gtk {
namespace {

using shell::ZoomStep;

constexpr GdkModifierType kModifiers = static_cast<GdkModifierType>(
    GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);

std::optional<ZoomStep> zoom_key(guint key) {
    switch (key) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            return ZoomStep::in;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            return ZoomStep::out;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert:
            return ZoomStep::reset;
        default:
            return std::nullopt;
    }
}

void zoom(WebKitWebView* view, ZoomStep step) {
    webkit_web_view_set_zoom_level(view,
                                   shell::zoom_after(webkit_web_view_get_zoom_level(view), step));
}

// What a key does to the page, if anything.
struct KeyAction {
    std::optional<ZoomStep> zoom;
    const char* edit = nullptr;  // an editing command
};

std::optional<KeyAction> action_of(const GdkEventKey* event) {
    const auto mods = static_cast<GdkModifierType>(event->state & kModifiers);
    if (!(mods & GDK_CONTROL_MASK) || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)))
        return std::nullopt;
    // Shift is part of "+" on most layouts, so it is allowed with the zoom keys.
    if (auto step = zoom_key(event->keyval)) return KeyAction{step, nullptr};
    const guint lower = gdk_keyval_to_lower(event->keyval);
    const bool shift = (mods & GDK_SHIFT_MASK) != 0;
    if (lower == GDK_KEY_z)
        return KeyAction{std::nullopt,
                         shift ? WEBKIT_EDITING_COMMAND_REDO : WEBKIT_EDITING_COMMAND_UNDO};
    if (lower == GDK_KEY_y && !shift) return KeyAction{std::nullopt, WEBKIT_EDITING_COMMAND_REDO};
    return std::nullopt;
}

// The page sees these keys first, as in a browser: the engine hands a key its page left alone
// (no preventDefault) back to the window, dispatching it a second time. A key is acted on at
// that second pass only.
struct KeyPasses {
    WebKitWebView* view = nullptr;
    bool waiting = false;
    guint32 time = 0;
    guint keyval = 0;
};

gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* passes = static_cast<KeyPasses*>(data);
    WebKitWebView* view = passes->view;
    if (gtk_window_get_focus(GTK_WINDOW(widget)) != GTK_WIDGET(view)) return FALSE;
    const auto action = action_of(event);
    if (!action) return FALSE;
    const bool handed_back =
        passes->waiting && passes->time == event->time && passes->keyval == event->keyval;
    if (!handed_back) {
        *passes = {view, true, event->time, event->keyval};
        return FALSE;
    }
    passes->waiting = false;
    if (action->zoom) zoom(view, *action->zoom);
    if (action->edit) webkit_web_view_execute_editing_command(view, action->edit);
    return TRUE;
}

// Smooth scrolling gives fractions of a step: a step is taken each time a whole one is
// reached.
struct WheelState {
    double pending = 0;
};

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
    if ((event->state & kModifiers) != GDK_CONTROL_MASK) return FALSE;
    auto* wheel = static_cast<WheelState*>(data);
    int steps = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            steps = -1;
            break;
        case GDK_SCROLL_DOWN:
            steps = 1;
            break;
        case GDK_SCROLL_SMOOTH:
            wheel->pending += event->delta_y;
            steps = static_cast<int>(std::trunc(wheel->pending));
            wheel->pending -= steps;
            break;
        default:
            return TRUE;
    }
    auto* view = WEBKIT_WEB_VIEW(widget);
    for (; steps < 0; ++steps) zoom(view, ZoomStep::in);
    for (; steps > 0; --steps) zoom(view, ZoomStep::out);
    return TRUE;
}

}  // namespace

void handle_page_keys(GtkWindow* window, WebKitWebView* view) {
    g_signal_connect_data(
        window, "key-press-event", G_CALLBACK(on_key), new KeyPasses{view},
        [](gpointer data, GClosure*) { delete static_cast<KeyPasses*>(data); },
        static_cast<GConnectFlags>(0));
    g_signal_connect_data(
        view, "scroll-event", G_CALLBACK(on_scroll), new WheelState{},
        [](gpointer data, GClosure*) { delete static_cast<WheelState*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace zaltor::platform::gtk
