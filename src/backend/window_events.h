// The window-event handler: diagnostics for the main window, and the backend shutdown when
// the main window is asked to close.
#pragma once

#include "platform/shell.h"
#include "startup/context.h"

namespace zaltor {

// Diagnostics lines for `main` on standard error, stamped with the platform's wall clock; on a
// close request of `main`, stores where the window is, stops the backend and ends the process
// with status 0. Other windows' events are left untouched.
void on_window_event(const Context& context, shell::App& app, shell::Window& window,
                     const shell::WindowEvent& event);

// Stores where `window` is (window.json beside the edition's config.json) when the platform can
// tell; a failed write is reported on standard error and changes nothing else.
void remember_main_window_place(const Context& context, shell::Window& window);

}  // namespace zaltor
