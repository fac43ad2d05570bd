// The shell on GTK 3 + WebKitGTK. Private to the GTK shell and its tests; the rest reaches it
// through the platform object's run_shell.
#pragma once

#include "platform/gtk/layer.h"

#include "platform/shell.h"

namespace zaltor::platform::gtk {

// Builds the shell on the calling thread (the UI thread from then on), creates the configured
// main window, calls the set-up hook and runs the event loop. Returns only on failure (the
// process ends from a handler); the error says what failed.
Status run_shell(shell::ShellParts parts);

}  // namespace zaltor::platform::gtk
