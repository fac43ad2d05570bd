#include "backend/window_events.h"

#include <string>

#include "backend/backend_stop.h"
#include "backend/wall_clock.h"
#include "platform/console.h"

namespace zaltor {

void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
    handle_window_event(app, window, event, StopOptions{});
}

void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event,
                         const StopOptions& stop) {
    if (window.label() != "main") return;
    const std::string now = std::to_string(raw_wall_clock_now());
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            console::err("[Diagnostic] CloseRequested recu a " + now);
            console::out("[App] Fermeture demandée - arrêt du backend...");
            stop_backend_with(app, stop);
            app.exit(0);
            return;  // not reached
        case shell::WindowEventKind::destroyed:
            console::err("[Diagnostic] Destroyed recu a " + now);
            return;
        case shell::WindowEventKind::focus_changed:
            console::err(std::string("[Diagnostic] Focused=") + (event.focused ? "true" : "false") +
                         " a " + now);
            return;
    }
}

}  // namespace zaltor
