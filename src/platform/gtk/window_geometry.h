// Where a GTK window is, and opening it at a chosen place. The choice itself (what is stored,
// what fits) belongs to the core; this side reports monitors and geometry and applies them.
#pragma once

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/shell.h"
#include "platform/window/window_minimum.h"

namespace zaltor::platform::gtk {

// The work areas of the monitors of the window's display.
std::vector<shell::Rect> monitor_work_areas();

// Asks `choose` for the window's opening place and applies it (position, default size,
// maximised); from then on keeps track of the window's unmaximised place.
void open_at_chosen_place(GtkWindow* window, const shell::PlaceChooser& choose);

// Keeps the window from being made smaller than `minimum`, or than the screen when that is
// smaller. Nothing for a minimum of 0 x 0.
void keep_minimum_size(GtkWindow* window, shell::Size minimum);

// The window's unmaximised frame and its maximised state.
shell::WindowPlace current_place(GtkWindow* window);

}  // namespace zaltor::platform::gtk
