// Placeholder until the shutdown sequence exists.
#include "backend/window_events.h"

namespace zaltor {

void on_window_event(shell::App&, shell::Window&, const shell::WindowEvent&) {}

}  // namespace zaltor
