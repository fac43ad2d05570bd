#include "backend/window_events.h"

#include <string>

#include "backend/backend_stop.h"
#include "backend/wall_clock.h"
#include "config/window_place.h"
#include "platform/console.h"
#include "platform/utf8_path.h"

namespace zaltor {

void remember_main_window_place(const Context& context, shell::Window& window) {
    const auto place = window.place();
    if (!place) return;
    const auto file = window_place_path_for(context.edition.appdata_subdir);
    if (Status saved = remember_place(file, *place); !saved)
        console::err("[App] Position de la fenetre non enregistree (" + path_to_utf8(file) +
                     ") : " + saved.error());
}

void on_window_event(const Context& context, shell::App& app, shell::Window& window,
                     const shell::WindowEvent& event) {
    if (window.label() != "main") return;
    const std::string now = std::to_string(raw_wall_clock(context.platform.wall_clock()));
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            console::err("[Diagnostic] CloseRequested recu a " + now);
            console::out("[App] Fermeture demandée - arrêt du backend...");
            remember_main_window_place(context, window);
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
