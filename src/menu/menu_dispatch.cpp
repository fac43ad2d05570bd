#include "menu/menu_dispatch.h"

#include "backend/backend_stop.h"
#include "menu/menu_dispatch_table.h"

namespace zaltor {

void on_menu_choice(const BackendServices& services, shell::App& app, shell::Window& window,
                    const std::string& item_id) {
    const menu::DispatchRow* row = menu::find_dispatch_row(item_id);
    if (row == nullptr) return;  // an id without a row is ignored silently

    services.platform.console.out("Menu: " + std::string(row->log_text));
    if (row->action.form == menu::MenuAction::Form::quit) {
        // Quitting must not leave the backend running.
        stop_backend(services, app);
        app.exit(0);
    }
    window.eval_detached(menu::action_script(row->action));
}

}  // namespace zaltor
