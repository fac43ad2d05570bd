#include "backend/supervisor.h"

#include "backend/integrity.h"
#include "backend/port_guard.h"
#include "backend/splash_status.h"
#include "platform/console.h"
#include "startup/boot_trace.h"

namespace zaltor {
namespace {

void opening_status(shell::Window& splash, const std::string& language) {
    tell_splash(splash, "set-language", language);
    tell_splash(splash, "loading-status", "Initialisation d'Zaltor...");
    tell_splash(splash, "loading-status", "Démarrage du serveur...");
}

bool integrity_passes(const Context& context, shell::Window& splash) {
    boot_trace("fastapi_thread: before_integrity_resolution");
    const IntegrityResult result =
        verify_backend_integrity(context.platform, context.app_dir(), context.edition.backend_name);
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
    console::err(result.message);
    tell_splash(splash, "loading-error", result.message);
    context.platform.sleep(kPauseAfterIntegrityFailure);
    return false;
}

// Starts the backend and stores it in the slot; returns its pid (which is also its process
// group), 0 when it could not start. The slot's lock is held from before the start
// until the child is stored, so a shutdown running meanwhile either finds the child or runs
// before it exists: a started backend is never left outside the slot.
int launch_into_slot(const Context& context, shell::Window& splash,
                     const SupervisorInputs& inputs) {
    boot_trace("fastapi_thread: before_spawn");
    std::unique_lock lock(inputs.backend->mutex, std::defer_lock);
    const LaunchRequest request{
        .app = context.app_dir(),
        .base_name = context.edition.backend_name,
        .token = inputs.token,
        .network_mode = inputs.network_mode,
        .edition_id = context.edition.id,
    };
    const platform::Spawner spawn_locked = [&](const platform::SpawnOptions& options) {
        lock.lock();
        return context.platform.spawn(options);
    };
    auto child = launch_backend(context.platform, request, spawn_locked);
    if (!child) {
        if (lock.owns_lock()) lock.unlock();
        boot_trace("fastapi_thread: spawn_failed");
        tell_splash(splash, "loading-error", "Impossible de démarrer le serveur: " + child.error());
        console::err("Erreur au lancement de FastAPI: " + child.error());
        return 0;
    }
    boot_trace("fastapi_thread: spawn_returned");
    inputs.backend->child = std::move(child).value();
    return inputs.backend->child->pid();
}

}  // namespace

void run_supervisor(const Context& context, SupervisorInputs inputs) {
    if (!inputs.splash || !inputs.backend) return;
    shell::Window& splash = *inputs.splash;

    boot_trace("fastapi_thread: enter");
    opening_status(splash, inputs.language);

    if (!integrity_passes(context, splash)) return;
    if (clear_port_before_launch(context, splash)) return;
    const int backend_group = launch_into_slot(context, splash, inputs);
    if (backend_group == 0) return;

    boot_trace("fastapi_thread: wait_for_server_start");
    ReadinessOptions readiness;
    readiness.backend_group = backend_group;
    const Result<int> ready = wait_for_server(context.platform, context.backend, splash, readiness);
    if (!ready) {
        boot_trace("fastapi_thread: wait_for_server_failed");
        tell_splash(splash, "loading-error", ready.error());
        console::err("Erreur au démarrage du serveur: " + ready.error());
        return;
    }
    // A failed navigation has already been shown on the splash page, which stays open.
    (void)hand_over_to_main(context.platform, context.backend.front_end_url(), splash,
                            inputs.main.get());
}

}  // namespace zaltor
