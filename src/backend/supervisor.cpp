#include "backend/supervisor.h"

#include "backend/app_dir.h"
#include "backend/backend_log.h"
#include "backend/integrity.h"
#include "config/edition.h"
#include "platform/console.h"
#include "startup/boot_trace.h"

namespace zaltor {
namespace {

void opening_status(shell::Window& splash, const std::string& language) {
    splash.emit("set-language", language);
    splash.emit("loading-status", "Initialisation d'Zaltor...");
    splash.emit("loading-status", "Démarrage du serveur...");
}

// Recorded before the error is shown, so a close of the splash that follows it reads as
// leaving after a failure.
void mark_failed(const SupervisorInputs& inputs) {
    if (inputs.progress) inputs.progress->phase = StartPhase::failed;
}

bool integrity_passes(shell::Window& splash, const SupervisorInputs& inputs,
                      const SupervisorEnv& env, const Sleeper& sleep) {
    boot_trace("fastapi_thread: before_integrity_resolution");
    const IntegrityResult result = verify_backend_integrity(env.app, env.backend_name);
    switch (result.status) {
        case IntegrityStatus::verified:
            boot_trace("fastapi_thread: integrity_check_ok");
            return true;
        case IntegrityStatus::skipped:
            return true;
        case IntegrityStatus::failed:
            break;
    }
    boot_trace("fastapi_thread: integrity_check_failed");
    mark_failed(inputs);
    console::err(result.message);
    splash.emit("loading-error", result.message);
    sleep(env.pause_after_integrity_failure);
    return false;
}

// Starts the backend and stores it in the slot; returns its pid (which is also its process
// group), 0 when it could not start. The slot's lock is held from before the start
// until the child is stored, so a shutdown running meanwhile either finds the child or runs
// before it exists: a started backend is never left outside the slot.
int launch_into_slot(shell::Window& splash, const SupervisorInputs& inputs,
                     const SupervisorEnv& env) {
    boot_trace("fastapi_thread: before_spawn");
    std::unique_lock lock(inputs.backend->mutex, std::defer_lock);
    const LaunchRequest request{
        .app = env.app,
        .base_name = env.backend_name,
        .token = inputs.token,
        .network_mode = inputs.network_mode,
        .edition_id = env.edition_id,
    };
    const Spawner spawn_locked = [&](const platform::SpawnOptions& options) {
        lock.lock();
        if (inputs.backend->closed) {  // the process is ending: start nothing
            return Result<std::unique_ptr<platform::ChildProcess>>::failure(kStopInProgressText);
        }
        if (env.backend_log.empty()) return env.spawn(options);
        platform::SpawnOptions logged = options;
        logged.output = backend_log_sink(env.backend_log, inputs.token);
        return env.spawn(logged);
    };
    auto child = launch_backend(request, spawn_locked);
    if (!child) {
        if (lock.owns_lock()) lock.unlock();
        boot_trace("fastapi_thread: spawn_failed");
        mark_failed(inputs);
        splash.emit("loading-error", "Impossible de démarrer le serveur: " + child.error());
        console::err("Erreur au lancement de FastAPI: " + child.error());
        return 0;
    }
    boot_trace("fastapi_thread: spawn_returned");
    inputs.backend->child = std::move(child).value();
    return inputs.backend->child->pid();
}

}  // namespace

ExitWatch exit_watch(std::shared_ptr<BackendProcess> slot) {
    return [slot = std::move(slot)]() -> std::optional<platform::ChildExit> {
        std::lock_guard lock(slot->mutex);
        // A child taken out by the stop is no news: the process is ending.
        if (!slot->child) return std::nullopt;
        return slot->child->exited();
    };
}

SupervisorEnv production_supervisor_env() {
    const EditionManifest& edition = current_edition();
    SupervisorEnv env;
    env.app = app_dir();
    env.backend_name = edition.backend_name;
    env.edition_id = edition.id;
    env.spawn = platform::spawn_process;
    const PortLookup lookup = [](int port, int group) {
        return platform::find_port_listener(port, group);
    };
    env.port_guard.lookup = lookup;
    env.readiness.lookup = lookup;
    env.backend_log = backend_log_path();
    env.readiness.backend_log = env.backend_log.string();
    return env;
}

void run_supervisor(SupervisorInputs inputs, const SupervisorEnv& env) {
    if (!inputs.splash || !inputs.backend) return;
    shell::Window& splash = *inputs.splash;
    const Sleeper sleep = env.sleep ? env.sleep : Sleeper(real_sleep);

    boot_trace("fastapi_thread: enter");
    opening_status(splash, inputs.language);

    if (!integrity_passes(splash, inputs, env, sleep)) return;
    if (clear_port_before_launch(splash, env.port_guard)) {
        mark_failed(inputs);
        return;
    }
    const int backend_group = launch_into_slot(splash, inputs, env);
    if (backend_group == 0) return;

    boot_trace("fastapi_thread: wait_for_server_start");
    ReadinessOptions readiness = env.readiness;
    readiness.backend_group = backend_group;
    if (!readiness.backend_exit) readiness.backend_exit = exit_watch(inputs.backend);
    const Result<int> ready = wait_for_server(splash, readiness);
    if (!ready) {
        boot_trace("fastapi_thread: wait_for_server_failed");
        mark_failed(inputs);
        splash.emit("loading-error", ready.error());
        console::err("Erreur au démarrage du serveur: " + ready.error());
        return;
    }
    if (!hand_over_to_main(splash, inputs.main.get(), env.handover, inputs.progress.get())) {
        mark_failed(inputs);
    }
}

void fastapi_thread(SupervisorInputs inputs) {
    run_supervisor(std::move(inputs), production_supervisor_env());
}

}  // namespace zaltor
