#include "backend/window_events.h"

#include <memory>
#include <mutex>
#include <string>

#include "backend/backend_process.h"
#include "backend/backend_stop.h"
#include "backend/start_phase.h"
#include "backend/wall_clock.h"
#include "platform/console.h"

namespace zaltor {
namespace {

constexpr const char* kStopAnnounce = "[App] Fermeture demandée - arrêt du backend...";

// Closes the slot to any later start and tells whether a backend was started.
bool close_backend_slot(shell::App& app) {
    const std::shared_ptr<BackendProcess> slot = app.state().get<BackendProcess>();
    if (!slot) return false;
    std::lock_guard lock(slot->mutex);
    slot->closed = true;
    return slot->child != nullptr;
}

StartPhase phase_of(shell::App& app) {
    const std::shared_ptr<StartProgress> progress = app.state().get<StartProgress>();
    return progress ? progress->phase.load() : StartPhase::handed_over;
}

void stop_all_and_exit(shell::App& app, const StopOptions& stop, int code) {
    console::out(kStopAnnounce);
    stop_backend_with(app, stop);
    app.exit(code);
}

// Both end the process (app.exit does not return).
//
// Before the hand-over there may be no backend yet: the "[App]" lines and the stop only run
// when one was started.
void stop_started_and_exit(shell::App& app, const StopOptions& stop, int code) {
    if (close_backend_slot(app)) return stop_all_and_exit(app, stop, code);
    app.exit(code);
}

void on_splash_close(shell::App& app, const StopOptions& stop) {
    const std::shared_ptr<StartProgress> progress = app.state().get<StartProgress>();
    if (!progress) return;
    const StartPhase phase = progress->phase.load();
    if (phase == StartPhase::handed_over) return;  // the hand-over's own close
    stop_started_and_exit(app, stop, phase == StartPhase::failed ? 1 : 0);
}

void on_main_event(shell::App& app, const shell::WindowEvent& event, const StopOptions& stop) {
    const std::string now = std::to_string(raw_wall_clock_now());
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            console::err("[Diagnostic] CloseRequested recu a " + now);
            stop_all_and_exit(app, stop, 0);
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

}  // namespace

void on_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
    handle_window_event(app, window, event, StopOptions{});
}

void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event,
                         const StopOptions& stop) {
    if (window.label() == "main") return on_main_event(app, event, stop);
    if (window.label() == "splashscreen" && event.kind == shell::WindowEventKind::close_requested) {
        on_splash_close(app, stop);
    }
}

void on_termination_request(shell::App& app) {
    handle_termination_request(app, StopOptions{});
}

void handle_termination_request(shell::App& app, const StopOptions& stop) {
    console::err("[App] Signal d'arrêt reçu");
    if (phase_of(app) == StartPhase::handed_over) return stop_all_and_exit(app, stop, 0);
    stop_started_and_exit(app, stop, 0);
}

}  // namespace zaltor
