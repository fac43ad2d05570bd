// The window-event handler: diagnostics for the main window, and the backend shutdown when
// the main window is asked to close.
#pragma once

#include "platform/shell.h"

namespace zaltor {

void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

}  // namespace zaltor
