// The window-event handler: diagnostics for the main window, the backend shutdown when the
// main window is asked to close, the way out of the splash window before the hand-over, and
// the stop asked from outside the process.
#pragma once

#include "backend/backend_services.h"
#include "platform/shell.h"

namespace zaltor {

// Diagnostics lines for `main` on standard error, stamped with the platform's wall clock; on a
// close request of `main` (raised once its page has let it go), stores where the window is,
// stops the backend and ends the process with status 0, after starting the executable anew
// when the close is a relaunch. A close request of the splash window before the hand-over stops the
// backend when one was started and ends the process: status 0 when the start was still in progress
// (the user cancelled it), 1 after a start-up failure. The hand-over's own close of the
// splash, and other events of other windows, run nothing.
void on_window_event(const BackendServices& services, shell::App& app, shell::Window& window,
                     const shell::WindowEvent& event);

// Stores where `window` is (window.json beside the edition's config.json) when the platform can
// tell; a failed write is reported on standard error and changes nothing else.
void remember_main_window_place(const BackendServices& services, shell::Window& window);

// The stop of a close of the main window, also run by a termination request once the main
// window has taken over and by the user's Quit after the backend ended: the "[App]"
// announcement, where `main` is kept for the next start, the backend stopped, then the end of
// the process with status 0.
void close_main_and_exit(const BackendServices& services, shell::App& app, shell::Window& main);

// The same stop for a relaunch: once the backend has stopped (the new shell needs its port
// and starts a backend of its own), the executable is started anew, then this process ends
// with status 0.
void close_main_and_relaunch(const BackendServices& services, shell::App& app, shell::Window& main);

// The user's Quit (or a relaunch, by `way`) of the main window: its page's beforeunload
// answers first, and a page that keeps the window keeps everything running; where the page
// cannot be asked, the stop runs at once.
void quit_from_main(const BackendServices& services, shell::App& app, shell::Window& main,
                    shell::CloseWay way);

// A request from outside to end the shell (SIGTERM, SIGINT, SIGHUP on Linux): the same stop
// as a close of the main window once it has taken over, before that the stop of a started
// backend only; then the process ends with status 0.
void on_termination_request(const BackendServices& services, shell::App& app);

}  // namespace zaltor
