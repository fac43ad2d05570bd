#include "backend/handover.h"

#include "startup/boot_trace.h"

namespace zaltor {

std::string navigation_script(const std::string& url) {
    return "window.location.replace('" + url + "')";
}

bool hand_over_to_main(shell::Window& splash, shell::Window* main, const HandoverOptions& options,
                       StartProgress* progress) {
    const Sleeper sleep = options.sleep ? options.sleep : Sleeper(real_sleep);

    boot_trace("fastapi_thread: server_ready outcome=ready");
    splash.emit("loading-status", "Chargement de l'interface...");

    const Status shown = main ? main->show() : Status::failure("main window not found");
    if (!shown) boot_trace("fastapi_thread: main_window_show_failed: " + shown.error());

    sleep(options.before_navigate);

    const Status navigated = main ? main->eval(navigation_script(options.front_end_url))
                                  : Status::failure("main window not found");
    if (!navigated) {
        boot_trace("fastapi_thread: navigate_eval_failed: " + navigated.error());
        splash.emit("loading-error", "Echec de navigation vers le backend : " + navigated.error());
        return false;
    }
    boot_trace("fastapi_thread: navigate_eval_ok");
    sleep(options.before_close_splash);
    if (progress) progress->phase = StartPhase::handed_over;
    splash.close();
    main->set_focus();
    boot_trace("fastapi_thread: main_window_shown");
    return true;
}

}  // namespace zaltor
