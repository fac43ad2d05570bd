// The window-event handler: diagnostics for the main window, and the backend shutdown when
// the main window is asked to close.
#pragma once

#include "backend/backend_stop.h"
#include "platform/shell.h"

namespace zaltor {

// Diagnostics lines for `main` on standard error; on a close request of `main`, stops the
// backend and ends the process with status 0. Other windows' events are left untouched.
void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);
// Stores where `window` is (window.json beside config.json) when the platform can tell; a
// failed write is reported on standard error and changes nothing else.
void remember_main_window_place(shell::Window& window);

// The same with the backend stop's settings given (tests use fakes there).
void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event,
                         const StopOptions& stop);

}  // namespace zaltor
