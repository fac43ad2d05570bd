#include "menu/menu_dispatch.h"

#include "backend/user_actions.h"
#include "backend/window_events.h"
#include "menu/menu_dispatch_table.h"

namespace zaltor {

void on_menu_choice(const BackendServices& services, shell::App& app, shell::Window& window,
                    const std::string& item_id) {
    note_user_action(app);
    const menu::DispatchRow* row = menu::find_dispatch_row(item_id);
    if (row == nullptr) return;  // an id without a row is ignored silently

    services.platform.console.out("Menu: " + std::string(row->log_text));
    if (row->action.form == menu::MenuAction::Form::quit) {
        // The work in the page is asked about first; quitting then runs the stop of a close
        // of the main window, so that neither the backend nor the window's place is lost.
        return quit_from_main(services, app, window, shell::CloseWay::quit);
    }
    window.eval_detached(menu::action_script(row->action));
}

}  // namespace zaltor
