#include "backend/window_events.h"

#include <string>

#include "backend/backend_stop.h"
#include "backend/wall_clock.h"
#include "config/edition.h"
#include "config/window_place.h"
#include "platform/console.h"

namespace zaltor {

void remember_main_window_place(shell::Window& window) {
    const auto place = window.place();
    if (!place) return;
    const auto file = window_place_path_for(current_edition().appdata_subdir);
    if (Status saved = remember_place(file, *place); !saved)
        console::err("[App] Position de la fenetre non enregistree (" + file.string() +
                     ") : " + saved.error());
}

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
            remember_main_window_place(window);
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
