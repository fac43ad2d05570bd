// A question in a modal GTK message dialog over a window. Private to the GTK shell.
#pragma once

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>

#include "platform/shell.h"
#include "platform/util/result.h"

namespace zaltor::platform::gtk {

// Event-loop thread: shows `question` over `parent` and returns at once. `answered` is called
// exactly once, on the event-loop thread: with the index of the chosen button, or with a
// failure when the dialog goes away without an answer (its parent was destroyed). Escape and
// a window manager's close do not answer: the dialog stays until a button is chosen.
void show_question(GtkWindow* parent, const shell::Question& question,
                   std::function<void(Result<std::size_t>)> answered);

}  // namespace zaltor::platform::gtk
