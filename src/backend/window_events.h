// The window-event handler: diagnostics for the main window, and the backend shutdown when
// the main window is asked to close.
#pragma once

#include "platform/shell.h"
#include "startup/context.h"

namespace zaltor {

// Diagnostics lines for `main` on standard error, stamped with the platform's wall clock; on a
// close request of `main`, stops the backend and ends the process with status 0. Other
// windows' events are left untouched.
void on_window_event(const Context& context, shell::App& app, shell::Window& window,
                     const shell::WindowEvent& event);

}  // namespace zaltor
