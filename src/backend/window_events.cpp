/*
 * Routes window events and outside stop requests to the way the process ends. Once the main window
 * is in charge, the place of the window is stored, the backend is stopped, and the process exits
 * or is started anew; before that, only a backend that was really started is stopped. The choice
 * rests on the window's label and on the start phase and backend slot held in the app's state.
 * Nothing placed after app.exit runs, so all clean-up has to come before it.
 */
#include "backend/window_events.h"

#include <memory>
#include <mutex>
#include <string>

#include "backend/backend_process.h"
#include "backend/backend_stop.h"
#include "backend/page_recovery.h"
#include "backend/start_phase.h"
#include "backend/user_actions.h"
#include "backend/wall_clock.h"
#include "config/window_place.h"
#include "platform/util/utf8_path.h"

namespace zaltor {

void remember_main_window_place(const BackendServices& services, shell::Window& window) {
    const auto place = window.place();
    // With no place to tell, nothing is written and the one stored earlier stays.
    if (!place) return;
    const auto file =
        window_place_path_for(services.platform.environment, services.edition.appdata_subdir);
    if (Status saved = remember_place(services.platform.files, file, *place); !saved)
        services.platform.console.err("[App] Position de la fenetre non enregistree (" +
                                      path_to_utf8(file) + ") : " + saved.error());
}

namespace {

constexpr const char* kStopAnnounce = "[App] Fermeture demandée - arrêt du backend...";

// Closes the slot to any later start and tells whether a backend was started.
bool close_backend_slot(shell::App& app) {
    const std::shared_ptr<BackendProcess> slot = app.state().get<BackendProcess>();
    if (!slot) return false;
    // Closing the slot and looking at the child happen under one lock, so a start that takes the
    // same lock either has its child seen here or finds the slot closed.
    std::lock_guard lock(slot->mutex);
    slot->closed = true;
    return slot->child != nullptr;
}

StartPhase phase_of(shell::App& app) {
    const std::shared_ptr<StartProgress> progress = app.state().get<StartProgress>();
    // With no progress registered the start counts as over, so a termination request then follows
    // the main-window path.
    return progress ? progress->phase.load() : StartPhase::handed_over;
}

// Both end the process (app.exit does not return).
void stop_all_and_exit(const BackendServices& services, shell::App& app, int code) {
    services.platform.console.out(kStopAnnounce);
    stop_backend(services, app);
    app.exit(code);
}

// Before the hand-over there may be no backend yet: the "[App]" lines and the stop only run
// when one was started.
void stop_started_and_exit(const BackendServices& services, shell::App& app, int code) {
    if (close_backend_slot(app)) return stop_all_and_exit(services, app, code);
    app.exit(code);
}

void on_splash_close(const BackendServices& services, shell::App& app) {
    const std::shared_ptr<StartProgress> progress = app.state().get<StartProgress>();
    if (!progress) return;
    // Read once, so that the test and the exit status rest on the same value even if the
    // supervisor thread changes the phase meanwhile.
    const StartPhase phase = progress->phase.load();
    if (phase == StartPhase::handed_over) return;  // the hand-over's own close
    stop_started_and_exit(services, app, phase == StartPhase::failed ? 1 : 0);
}

void on_main_event(const BackendServices& services, shell::App& app, shell::Window& window,
                   const shell::WindowEvent& event) {
    const std::string now = std::to_string(raw_wall_clock(services.platform.wall_clock()));
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            services.platform.console.err("[Diagnostic] CloseRequested recu a " + now);
            if (event.way == shell::CloseWay::relaunch)
                return close_main_and_relaunch(services, app, window);
            close_main_and_exit(services, app, window);
            return;  // not reached
        case shell::WindowEventKind::destroyed:
            services.platform.console.err("[Diagnostic] Destroyed recu a " + now);
            return;
        case shell::WindowEventKind::page_gone:
            return on_page_gone(services, app, window);
        case shell::WindowEventKind::focus_changed:
            // Only gaining the focus counts as an act of the user; losing it is just logged.
            if (event.focused) note_user_action(app);
            services.platform.console.err(std::string("[Diagnostic] Focused=") +
                                          (event.focused ? "true" : "false") + " a " + now);
            return;
    }
}

}  // namespace

void close_main_and_exit(const BackendServices& services, shell::App& app, shell::Window& main) {
    services.platform.console.out(kStopAnnounce);
    // Stored before the backend is stopped, so the place is already kept if the process is killed
    // during the stop.
    remember_main_window_place(services, main);
    stop_backend(services, app);
    app.exit(0);
}

void close_main_and_relaunch(const BackendServices& services, shell::App& app,
                             shell::Window& main) {
    services.platform.console.out(kStopAnnounce);
    remember_main_window_place(services, main);
    stop_backend(services, app);
    // A failed relaunch is only reported: the backend is already stopped, so this process still
    // ends, with status 0.
    if (Status started = app.relaunch_self(); !started)
        services.platform.console.err("[App] Redémarrage impossible : " + started.error());
    app.exit(0);
}

void quit_from_main(const BackendServices& services, shell::App& app, shell::Window& main,
                    shell::CloseWay way) {
    // If the page lets the window go, the close comes back as a close_requested event, whose way
    // chooses between the same two functions as below.
    if (main.request_close(way)) return;  // the page answers; the close goes on from there
    if (way == shell::CloseWay::relaunch) return close_main_and_relaunch(services, app, main);
    close_main_and_exit(services, app, main);
}

void on_window_event(const BackendServices& services, shell::App& app, shell::Window& window,
                     const shell::WindowEvent& event) {
    if (window.label() == shell::main_window_label)
        return on_main_event(services, app, window, event);
    if (window.label() == shell::splash_window_label &&
        event.kind == shell::WindowEventKind::close_requested) {
        on_splash_close(services, app);
    }
    // Reached for the splash and other windows only; the main window's page_gone was handled in
    // on_main_event.
    if (event.kind == shell::WindowEventKind::page_gone) on_page_gone(services, app, window);
}

void on_termination_request(const BackendServices& services, shell::App& app) {
    services.platform.console.err("[App] Signal d'arrêt reçu");
    if (phase_of(app) == StartPhase::handed_over) {
        if (const shell::WindowHandle main = app.get_window(shell::main_window_label)) {
            close_main_and_exit(services, app, *main);
        }
        // Reached only when no main window exists, since close_main_and_exit does not return;
        // there is then no place to store.
        stop_all_and_exit(services, app, 0);
    }
    // Status 0 even if the start had failed, unlike a close of the splash, which then gives 1.
    stop_started_and_exit(services, app, 0);
}

}  // namespace zaltor
