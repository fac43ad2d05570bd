#include "backend/backend_stop.h"

#include <memory>
#include <mutex>

#include "backend/backend_process.h"
#include "backend/cleanup.h"
#include "backend/port_guard.h"

namespace zaltor {

platform::HttpRequest shutdown_request(const BackendAddress& backend) {
    platform::HttpRequest request;
    request.method = "POST";
    request.host = backend.local_host;
    request.port = backend.port;
    request.path = backend_api::shutdown_path;
    request.headers = {{backend_api::source_header, kShutdownSource}};
    request.total_timeout = kShutdownRequestLimit;
    request.connect_timeout = kShutdownRequestLimit;
    request.read_timeout = kShutdownRequestLimit;
    request.write_timeout = kShutdownRequestLimit;
    return request;
}

void stop_backend(const BackendServices& services, shell::App& app) {
    const std::shared_ptr<BackendProcess> slot = app.state().get<BackendProcess>();
    if (!slot) return;
    // The slot stays locked until the sweep is over.
    std::lock_guard lock(slot->mutex);
    slot->closed = true;  // every stop ends the process: no backend may start after it
    std::unique_ptr<platform::ChildProcess> child = std::move(slot->child);
    if (!child) return;
    const int pid = child->pid();
    const platform::Platform& platform = services.platform;

    // The request goes only to this run's backend: one that has ended may have left the port
    // to somebody else, who is not asked anything. Each step's outcome is irrelevant: the next
    // one covers its failure.
    const bool running = !child->exited();
    if (backend_peer(platform, services.address.port, pid, running).peer ==
        PortPeer::this_run_backend) {
        (void)platform.http(shutdown_request(services.address));
        platform.sleep(kPauseBeforeKill);
    }
    (void)child->terminate();
    (void)child->wait();
    run_cleanup(platform, cleanup_steps(platform), pid);
    slot->port_hold.clear();  // the backend has stopped: its addresses are nobody's to keep
    services.platform.console.out("[App] Backend arrêté");
}

}  // namespace zaltor
