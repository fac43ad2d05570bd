#include "backend/window_events.h"

#include <string>

#include "backend/backend_stop.h"
#include "backend/wall_clock.h"
#include "platform/console.h"

namespace zaltor {

void on_window_event(const Context& context, shell::App& app, shell::Window& window,
                     const shell::WindowEvent& event) {
    if (window.label() != "main") return;
    const std::string now = std::to_string(raw_wall_clock(context.platform.wall_clock()));
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            console::err("[Diagnostic] CloseRequested recu a " + now);
            console::out("[App] Fermeture demandée - arrêt du backend...");
            stop_backend(context, app);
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
