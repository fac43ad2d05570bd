#include "backend/supervisor.h"

#include "backend/backend_log.h"
#include "backend/cleanup.h"
#include "backend/integrity.h"
#include "backend/port_guard.h"
#include "backend/splash_status.h"
#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

void opening_status(shell::Window& splash, const std::string& language) {
    tell_splash(splash, "set-language", language);
    tell_splash(splash, "loading-status", "Initialisation d'Zaltor...");
    tell_splash(splash, "loading-status", "Démarrage du serveur...");
}

// Recorded before the error is shown, so a close of the splash that follows it reads as
// leaving after a failure.
void mark_failed(const SupervisorInputs& inputs) {
    if (inputs.progress) inputs.progress->phase = StartPhase::failed;
}

Status integrity_passes(const BackendServices& services, shell::Window& splash,
                        const SupervisorInputs& inputs) {
    services.trace.step("fastapi_thread: before_integrity_resolution");
    const IntegrityResult result = verify_backend_integrity(
        services.platform, services.trace, services.app_dir(), services.edition.backend_name);
    switch (result.status) {
        case IntegrityStatus::verified:
            services.trace.step("fastapi_thread: integrity_check_ok");
            return Status::success();
        case IntegrityStatus::skipped:
            return Status::success();
        case IntegrityStatus::failed:
            break;
    }
    services.trace.step("fastapi_thread: integrity_check_failed");
    mark_failed(inputs);
    services.platform.console.err(result.message);
    tell_splash(splash, "loading-error", result.message);
    services.platform.sleep(kPauseAfterIntegrityFailure);
    return Status::failure(result.message);
}

// The start cannot go on: the launch's failure as the launch reports it.
Result<int> start_failed(const BackendServices& services, shell::Window& splash,
                         const SupervisorInputs& inputs, const std::string& error) {
    services.trace.step("fastapi_thread: spawn_failed");
    mark_failed(inputs);
    tell_splash(splash, "loading-error", "Impossible de démarrer le serveur: " + error);
    services.platform.console.err("Erreur au lancement de FastAPI: " + error);
    return Result<int>::failure(error);
}

// The launch: finds the backend, checks port 8001 (so that a missing backend is reported as
// such whatever holds the port), starts the backend and stores it in the slot; gives its pid
// (which is also its process group), or the error that ended the start. The slot's lock is held
// from before the start until the child is stored, so a shutdown running meanwhile either finds
// the child or runs before it exists: a started backend is never left outside the slot.
Result<int> launch_into_slot(const BackendServices& services, shell::Window& splash,
                             const SupervisorInputs& inputs) {
    services.trace.step("fastapi_thread: before_spawn");
    const LaunchRequest request =
        backend_launch_request(services, inputs.token, inputs.network_mode);
    const Result<BackendCandidate> found =
        locate_backend(services.platform, request.app, request.base_name);
    if (!found) return start_failed(services, splash, inputs, found.error());
    // A refusal has already been traced and shown with its own text.
    if (Status port_clear = clear_port_before_launch(services, splash); !port_clear) {
        mark_failed(inputs);
        return Result<int>::failure(port_clear.error());
    }

    std::unique_lock lock(inputs.backend->mutex, std::defer_lock);
    const platform::Spawner spawn_locked = [&](const platform::SpawnOptions& options) {
        lock.lock();
        if (inputs.backend->closed) {  // the process is ending: start nothing
            return Result<std::unique_ptr<platform::ChildProcess>>::failure(kStopInProgressText);
        }
        if (inputs.backend_log.empty()) return services.platform.spawn(options);
        platform::SpawnOptions logged = options;
        logged.output = backend_log_sink(services.platform, services.trace.clock(),
                                         inputs.backend_log, inputs.token);
        return services.platform.spawn(logged);
    };
    auto child = start_backend(found.value(), request, spawn_locked);
    if (!child) {
        if (lock.owns_lock()) lock.unlock();
        return start_failed(services, splash, inputs, child.error());
    }
    services.trace.step("fastapi_thread: spawn_returned");
    inputs.backend->child = std::move(child).value();
    inputs.backend->child_started =
        services.platform.processes->start_time(inputs.backend->child->pid());
    return Result<int>::success(inputs.backend->child->pid());
}

}  // namespace

LaunchRequest backend_launch_request(const BackendServices& services, const std::string& token,
                                     const std::string& network_mode) {
    platform::ProcessTable& table = *services.platform.processes;
    // Only where other shells read it back from a backend's environment.
    const std::optional<platform::ShellMark> own_mark =
        table.reads_marks_from_environment() ? own_shell_mark(table, services.edition.id)
                                             : std::nullopt;
    return {
        .app = services.app_dir(),
        .base_name = services.edition.backend_name,
        .token = token,
        .network_mode = network_mode,
        .edition_id = services.edition.id,
        .shell_mark = own_mark ? platform::format_shell_mark(*own_mark) : std::string(),
    };
}

ExitWatch exit_watch(std::shared_ptr<BackendProcess> slot) {
    return [slot = std::move(slot)]() -> std::optional<platform::ChildExit> {
        std::lock_guard lock(slot->mutex);
        // A child taken out by the stop is no news: the process is ending.
        if (!slot->child) return std::nullopt;
        return slot->child->exited();
    };
}

Status run_supervisor(const BackendServices& services, const SupervisorInputs& inputs) {
    if (!inputs.splash || !inputs.backend)
        return Status::failure("no splash window or backend slot");
    shell::Window& splash = *inputs.splash;

    services.trace.step("fastapi_thread: enter");
    opening_status(splash, inputs.language);

    if (Status verified = integrity_passes(services, splash, inputs); !verified) return verified;
    const Result<int> backend_group = launch_into_slot(services, splash, inputs);
    if (!backend_group) return Status::failure(backend_group.error());

    services.trace.step("fastapi_thread: wait_for_server_start");
    ReadinessOptions readiness;
    readiness.backend_group = backend_group.value();
    readiness.backend_exit = exit_watch(inputs.backend);
    readiness.backend_log = path_to_utf8(inputs.backend_log);
    readiness.hold_port_in = inputs.backend.get();
    const Result<int> ready =
        wait_for_server(services.platform, services.trace, services.address, splash, readiness);
    if (!ready) {
        services.trace.step("fastapi_thread: wait_for_server_failed");
        mark_failed(inputs);
        tell_splash(splash, "loading-error", ready.error());
        services.platform.console.err("Erreur au démarrage du serveur: " + ready.error());
        return Status::failure(ready.error());
    }
    // A failed navigation has already been shown on the splash page, which stays open.
    if (Status handed =
            hand_over_to_main(services.platform, services.trace, services.address.front_end_url(),
                              splash, inputs.main.get(), {}, inputs.progress.get());
        !handed) {
        mark_failed(inputs);
        return handed;
    }
    return Status::success();
}

}  // namespace zaltor
