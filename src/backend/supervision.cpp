#include "backend/supervision.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backend/backend_watch.h"
#include "backend/cleanup.h"
#include "backend/user_actions.h"
#include "backend/window_events.h"

namespace zaltor {
namespace {

struct LostTexts {
    const char* stopped;  // followed by " (code N)."
    const char* detail;
    const char* restart;
    const char* quit;
};

constexpr LostTexts kFrench{"Le serveur s'est arrêté",
                            "Redémarrez-le pour reprendre votre travail, ou quittez l'application.",
                            "Redémarrer", "Quitter"};
constexpr LostTexts kEnglish{"The server stopped",
                             "Restart it to carry on, or quit the application.", "Restart", "Quit"};

// Takes the dead backend out of its slot and sweeps what it left (its group, and processes of
// the backend's names that carry this shell's mark or that of an ended shell), then lets go of
// the port's addresses it held for it. The group is stopped only while its id is still the dead
// backend's (dead_backend_group). False when the shell is stopping.
bool clear_dead_backend(const BackendServices& services, BackendProcess& slot) {
    std::lock_guard lock(slot.mutex);
    if (slot.closed) return false;
    const std::unique_ptr<platform::ChildProcess> dead = std::move(slot.child);
    if (dead) {
        std::vector<CleanupStep> steps = cleanup_steps(services.platform);
        if (!dead_backend_group(*services.platform.processes, dead->pid(), slot.child_started)) {
            std::erase_if(steps, [](const CleanupStep& step) {
                return step.action == CleanupAction::kill_child_group;
            });
        }
        run_cleanup(services.platform, steps, dead->pid());
    }
    slot.child_started.reset();
    slot.port_hold.clear();
    return true;
}

// The port's loopback addresses that the dead backend left free are held at once, until the
// restart or the end: the front end still shown in the main window, and its next request,
// reach nobody else while the user decides.
void hold_dead_backends_port(const BackendServices& services, BackendProcess& slot) {
    std::lock_guard lock(slot.mutex);
    for (platform::IpFamily family : {platform::IpFamily::v4, platform::IpFamily::v6}) {
        platform::PortReserve held = services.platform.reserve_port(services.address.port, family);
        if (held.socket) slot.port_hold.push_back(std::move(held.socket));
    }
}

// Everything a new start needs that the last one used up: the progress reset and a new
// splash window. The token stays the one registered at set-up: the restarted backend, the page
// and the API-access calls share it for the whole run. Nothing when no splash window opens.
std::optional<SupervisorInputs> restart_inputs(const BackendServices& services, shell::App& app,
                                               SupervisorInputs inputs) {
    if (inputs.progress) inputs.progress->phase = StartPhase::starting;
    auto splash = app.create_window(splash_window_options(services.edition));
    if (!splash) {
        services.platform.console.err("[App] Fenêtre de démarrage impossible : " + splash.error());
        return std::nullopt;
    }
    inputs.splash = splash.value();
    return inputs;
}

bool shell_stopping(BackendProcess& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.closed;
}

// The user's choice; nothing when the main window has gone or the shell is stopping. A
// dialog left without an answer is no dead end: the question comes back at the user's next act.
std::optional<std::size_t> ask_until_answered(const BackendServices& services, shell::App& app,
                                              const SupervisorInputs& inputs,
                                              const shell::Question& question) {
    for (;;) {
        const Result<std::size_t> choice = inputs.main->ask(question);
        if (choice) return choice.value();
        services.platform.console.err("[App] Question impossible : " + choice.error());
        const std::uint64_t before = user_actions_so_far(app);
        for (;;) {
            if (app.get_window(shell::main_window_label) != inputs.main) return std::nullopt;
            if (shell_stopping(*inputs.backend)) return std::nullopt;
            if (user_actions_so_far(app) != before) break;
            services.platform.sleep(kQuestionAgainPause);
        }
    }
}

}  // namespace

bool dead_backend_group(platform::ProcessTable& table, int pid,
                        std::optional<std::uint64_t> started) {
    if (pid <= 1) return false;
    const std::optional<std::uint64_t> now = table.start_time(pid);
    if (!now) return true;
    return started && *now == *started;
}

shell::WindowOptions splash_window_options(const EditionManifest& edition) {
    return {
        .label = shell::splash_window_label,
        .url = "zaltor://localhost/splash_" + edition.id + ".html",
        .title = edition.display_name,
        .width = 500,
        .height = 400,
        .centered = true,
        .visible = true,
        .resizable = false,
        .decorations = false,
        .focus = true,
        .application_menu = false,
        // Shown for seconds, 500 x 400 and lightly animated: not worth a compositor, whose
        // buffers and threads would double the page process's memory during the start.
        .gpu_compositing = false,
    };
}

shell::Question backend_lost_question(const std::string& language, const std::string& title,
                                      const platform::ChildExit& how) {
    const LostTexts& t = language == "en" ? kEnglish : kFrench;
    return {.title = title,
            .message = std::string(t.stopped) + " (" + exit_text(how) + ").",
            .detail = t.detail,
            .choices = {t.restart, t.quit}};
}

void supervise_backend(const BackendServices& services, shell::App& app, SupervisorInputs inputs) {
    while (run_supervisor(services, inputs)) {
        const std::optional<platform::ChildExit> how =
            watch_backend(services.platform, *inputs.backend);
        if (!how) return;  // the shell stopped it
        hold_dead_backends_port(services, *inputs.backend);
        const std::string ending = exit_text(*how);
        services.trace.step("backend_watch: backend_exited " +
                            std::string(how->signaled ? "signal=" : "code=") +
                            std::to_string(how->code));
        services.platform.console.err("[App] Le backend s'est arrêté de lui-même (" + ending + ")");

        if (!inputs.main) return;
        const std::optional<std::size_t> choice = ask_until_answered(
            services, app, inputs,
            backend_lost_question(inputs.language, services.edition.display_name, *how));
        if (!choice) return;
        if (*choice != kRestartBackend) {
            close_main_and_exit(services, app, *inputs.main);
            return;  // not reached: the process has ended
        }

        services.platform.console.out("[App] Redémarrage du backend...");
        if (!clear_dead_backend(services, *inputs.backend)) return;
        std::optional<SupervisorInputs> next = restart_inputs(services, app, std::move(inputs));
        if (!next) return;
        inputs = std::move(*next);
    }
}

}  // namespace zaltor
