#include "backend/port_guard.h"

#include "backend/backend_stop.h"
#include "backend/cleanup.h"
#include "platform/console.h"
#include "platform/env.h"
#include "startup/boot_trace.h"

namespace zaltor {
namespace {

std::optional<platform::ProcessEntry> entry_of(platform::ProcessTable& table, int pid) {
    if (pid <= 0) return std::nullopt;
    for (platform::ProcessEntry& e : table.list()) {
        if (e.pid == pid) return std::move(e);
    }
    return std::nullopt;
}

// The start cannot go on: the text goes to the trace, standard error and the splash page.
std::string refuse(shell::Window& splash, int port, const platform::PortListener& holder) {
    const std::string text = port_taken_text(port, holder);
    boot_trace("fastapi_thread: port_in_use_by_other_program");
    console::err(text);
    splash.emit("loading-error", text);
    return text;
}

}  // namespace

std::string port_taken_text(int port, const platform::PortListener& holder) {
    std::string text =
        "Le port " + std::to_string(port) + " est déjà utilisé par un autre programme";
    if (!holder.name.empty() && holder.pid > 0) {
        text += " (" + holder.name + ", pid " + std::to_string(holder.pid) + ")";
    } else if (holder.pid > 0) {
        text += " (pid " + std::to_string(holder.pid) + ")";
    }
    return text;
}

std::optional<std::string> foreign_listener(const PortLookup& lookup, int port, int group) {
    if (!lookup) return std::nullopt;
    const std::optional<platform::PortListener> holder = lookup(port, group);
    if (!holder || holder->in_group) return std::nullopt;
    return port_taken_text(port, *holder);
}

std::optional<std::string> clear_port_before_launch(shell::Window& splash,
                                                    const PortGuardOptions& options) {
    if (!options.lookup) return std::nullopt;
    const std::optional<platform::PortListener> holder = options.lookup(options.port, 0);
    if (!holder) return std::nullopt;

    platform::ProcessTable& table =
        options.table ? *options.table : platform::system_process_table();
    const std::string triple =
        options.target_triple.empty() ? platform::target_triple() : options.target_triple;
    const std::optional<platform::ProcessEntry> entry = entry_of(table, holder->pid);
    if (!entry || !is_leftover_backend(*entry, triple)) {
        return refuse(splash, options.port, *holder);
    }

    // Ours, from an earlier run: the same stop as at the end of a run.
    const std::string pid = std::to_string(holder->pid);
    console::out("[FastAPI] Ancien backend sur le port " + std::to_string(options.port) + " (pid " +
                 pid + ") : arrêt");
    boot_trace("fastapi_thread: leftover_backend_stopped pid=" + pid);
    const HttpSender send = options.send ? options.send : HttpSender(platform::http_send);
    const Sleeper sleep = options.sleep ? options.sleep : Sleeper(real_sleep);
    StopOptions stop;
    stop.port = options.port;
    (void)send(shutdown_request(stop));
    sleep(options.pause_before_kill);
    if (holder->group > 1) {
        table.kill_group(holder->group);
    } else {
        table.kill(holder->pid);
    }
    for (int n = 0; n < options.checks_until_free; ++n) {
        if (!options.lookup(options.port, 0)) return std::nullopt;
        sleep(options.pause_between_checks);
    }
    // Still held: whatever holds it now is not ours to stop.
    const std::optional<platform::PortListener> now = options.lookup(options.port, 0);
    if (!now) return std::nullopt;
    return refuse(splash, options.port, *now);
}

}  // namespace zaltor
