#include "backend/backend_stop.h"

#include <memory>
#include <mutex>

#include "backend/backend_process.h"
#include "platform/console.h"
#include "platform/env.h"

namespace zaltor {

platform::HttpRequest shutdown_request(const StopOptions& options) {
    platform::HttpRequest request;
    request.method = "POST";
    request.host = options.host;
    request.port = options.port;
    request.path = "/api/shutdown";
    request.headers = {{"X-Zaltor-Source", kShutdownSource}};
    request.total_timeout = options.request_limit;
    request.connect_timeout = options.request_limit;
    request.read_timeout = options.request_limit;
    request.write_timeout = options.request_limit;
    return request;
}

void stop_backend(shell::App& app) {
    stop_backend_with(app, StopOptions{});
}

void stop_backend_with(shell::App& app, const StopOptions& options) {
    const std::shared_ptr<BackendProcess> slot = app.state().get<BackendProcess>();
    if (!slot) return;
    // The slot stays locked until the sweep is over.
    std::lock_guard lock(slot->mutex);
    slot->closed = true;  // every stop ends the process: no backend may start after it
    std::unique_ptr<platform::ChildProcess> child = std::move(slot->child);
    if (!child) return;
    const int pid = child->pid();

    const HttpSender send = options.send ? options.send : HttpSender(platform::http_send);
    const Sleeper sleep = options.sleep ? options.sleep : Sleeper(real_sleep);
    platform::ProcessTable& table =
        options.table ? *options.table : platform::system_process_table();
    const std::string triple =
        options.target_triple.empty() ? platform::target_triple() : options.target_triple;

    (void)send(shutdown_request(options));
    sleep(options.pause_before_kill);
    (void)child->terminate();
    (void)child->wait();
    run_cleanup(cleanup_steps(triple), pid, table);
    console::out("[App] Backend arrêté");
}

}  // namespace zaltor
