/*
 * Decides whether whoever listens on the backend's port lets the start go on. Before a launch, the
 * listener's pid is looked up in the process table; depending on its owner, the start is refused
 * or the holder is shut down, killed and the port polled until it is free. During the readiness
 * wait, a lighter check only asks whether the listener is in the backend's process group, and
 * stops nothing.
 */
#include "backend/port_guard.h"

#include "backend/backend_stop.h"
#include "backend/cleanup.h"
#include "backend/shell_name.h"
#include "backend/splash_status.h"

namespace zaltor {
namespace {

// Empty both for a pid that could not be read (0 or less) and for a process no longer in the
// table.
std::optional<platform::ProcessEntry> entry_of(platform::ProcessTable& table, int pid) {
    if (pid <= 0) return std::nullopt;
    for (platform::ProcessEntry& e : table.list()) {
        if (e.pid == pid) return std::move(e);
    }
    return std::nullopt;
}

// The start cannot go on: the text goes to the trace, standard error and the splash page.
Status refuse(const BackendServices& services, shell::Window& splash, int port,
              const platform::PortListener& holder,
              const char* step = "fastapi_thread: port_in_use_by_other_program") {
    const std::string text = port_taken_text(port, holder);
    services.trace.step(step);
    services.platform.console.err(text);
    tell_splash(splash, "loading-error", text);
    return Status::failure(text);
}

}  // namespace

// A name is shown only together with a positive pid. Name "x" with pid 42 gives " (x, pid 42)",
// pid 42 alone gives " (pid 42)", and "x" with pid 0 adds nothing.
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

// Relies on the lookup having been made with the same `group`, since `in_group` is its answer for
// that group. The failure is only returned; showing it is left to the caller.
Status port_free_or_ours(const platform::Platform& platform, int port, int group) {
    const std::optional<platform::PortListener> holder = platform.port_listener(port, group);
    if (!holder || holder->in_group) return Status::success();
    return Status::failure(port_taken_text(port, *holder));
}

Status clear_port_before_launch(const BackendServices& services, shell::Window& splash,
                                const PortGuardOptions& options) {
    const platform::Platform& platform = services.platform;
    const int port = services.address.port;
    const std::optional<platform::PortListener> holder = platform.port_listener(port, 0);
    if (!holder) return Status::success();

    platform::ProcessTable& table = *platform.processes;
    const std::optional<platform::ProcessEntry> entry = entry_of(table, holder->pid);
    // A holder that cannot be identified is never killed, only reported.
    if (!entry) return refuse(services, splash, port, *holder);
    // Tested before is_ours_to_stop, so a running shell's backend is left alone whatever that
    // second test would say.
    if (backend_owner(table, *entry) == BackendOwner::running_shell) {
        // Another shell's running session: it is named as its user knows it, and left alone.
        platform::PortListener named = *holder;
        named.name = shell_display_name(platform.files, *entry);
        return refuse(services, splash, port, named,
                      "fastapi_thread: port_in_use_by_running_shell");
    }
    if (!is_ours_to_stop(platform, *entry)) return refuse(services, splash, port, *holder);

    // Ours, from an earlier run: the same stop as at the end of a run.
    const std::string pid = std::to_string(holder->pid);
    platform.console.out("[FastAPI] Ancien backend sur le port " + std::to_string(port) + " (pid " +
                         pid + ") : arrêt");
    services.trace.step("fastapi_thread: leftover_backend_stopped pid=" + pid);
    // Whatever the answer, the kill below follows.
    (void)platform.http(shutdown_request(services.address));
    // Gives the backend time to act on the shutdown request before it is killed.
    platform.sleep(options.pause_before_kill);
    // Group ids 0 and 1 must not reach a group kill: to POSIX kill, 0 means the caller's own group
    // and -1 every process it may signal. Only the single pid is killed then.
    if (holder->group > 1) {
        table.kill_group(holder->group);
    } else {
        table.kill(holder->pid);
    }
    // Looks first and pauses after, so a port freed at once costs no wait. The defaults allow
    // about 30 × 100 ms = 3 s.
    for (int n = 0; n < options.checks_until_free; ++n) {
        if (!platform.port_listener(port, 0)) return Status::success();
        platform.sleep(options.pause_between_checks);
    }
    // Still held: whatever holds it now is not ours to stop.
    const std::optional<platform::PortListener> now = platform.port_listener(port, 0);
    // Covers a port freed during the last pause. The fresh lookup also makes the refusal name the
    // present holder, not the one just killed.
    if (!now) return Status::success();
    return refuse(services, splash, port, *now);
}

}  // namespace zaltor
