// The window-event handler: diagnostics for the main window, and the backend shutdown when
// the main window is asked to close.
#pragma once

#include "backend/backend_stop.h"
#include "platform/shell.h"

namespace zaltor {

// Diagnostics lines for `main` on standard error; on a close request of `main`, stops the
// backend and ends the process with status 0. A close request of the splash window before
// the hand-over stops the backend when one was started and ends the process: status 0 when
// the start was still in progress (the user cancelled it), 1 after a start-up failure. The
// hand-over's own close of the splash, and other events of other windows, run nothing.
void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);
// The same with the backend stop's settings given (tests use fakes there).
void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event,
                         const StopOptions& stop);

// A request from outside to end the shell (SIGTERM, SIGINT, SIGHUP on Linux): the same stop
// as a close of the main window once it has taken over, before that the stop of a started
// backend only; then the process ends with status 0.
void on_termination_request(shell::App& app);
void handle_termination_request(shell::App& app, const StopOptions& stop);

}  // namespace zaltor
