#include "backend/handover.h"

#include "backend/splash_status.h"

namespace zaltor {

std::string navigation_script(const std::string& url) {
    return "window.location.replace('" + url + "')";
}

Status hand_over_to_main(const platform::Platform& platform, TraceSink& trace,
                         const std::string& front_end_url, shell::Window& splash,
                         shell::Window* main, const HandoverOptions& options,
                         StartProgress* progress) {
    const platform::Sleeper& sleep = platform.sleep;

    trace.step("fastapi_thread: server_ready outcome=ready");
    tell_splash(splash, "loading-status", "Chargement de l'interface...");

    const Status shown = main ? main->show() : Status::failure("main window not found");
    if (!shown) trace.step("fastapi_thread: main_window_show_failed: " + shown.error());

    sleep(options.before_navigate);

    Status navigated = main ? main->eval(navigation_script(front_end_url))
                            : Status::failure("main window not found");
    // A page whose process ended under the start is loaded again by the window-event handler:
    // the navigation waits for it instead of failing the start.
    for (int retry = 0;
         retry < kNavigationRetries && !navigated && navigated.error() == shell::page_gone_error;
         ++retry) {
        sleep(options.before_navigate);
        navigated = main->eval(navigation_script(front_end_url));
    }
    if (!navigated) {
        trace.step("fastapi_thread: navigate_eval_failed: " + navigated.error());
        const std::string text = "Echec de navigation vers le backend : " + navigated.error();
        tell_splash(splash, "loading-error", text);
        return Status::failure(text);
    }
    trace.step("fastapi_thread: navigate_eval_ok");
    sleep(options.before_close_splash);
    if (progress) progress->phase = StartPhase::handed_over;
    // The front end is on screen: a splash window that will not close, or a main window that
    // cannot take the focus, leaves nothing to undo.
    (void)splash.close();
    (void)main->set_focus();
    trace.step("fastapi_thread: main_window_shown");
    return Status::success();
}

}  // namespace zaltor
