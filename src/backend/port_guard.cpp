/*
 * Decides from the platform's port listeners and process table whether the backend's port may be
 * used. Before the launch, clear_port_before_launch looks up the holder and either stops it or
 * refuses the start. During the wait, port_free_or_ours turns a listener outside the backend's
 * group into an error, and once the backend has answered, hold_port_for_backend binds the loopback
 * addresses it does not serve. No state is kept between calls, so an answer describes the port
 * only at the moment it was asked. The refusals share the wording of port_taken_text.
 */
#include "backend/port_guard.h"

#include "backend/backend_stop.h"
#include "backend/cleanup.h"
#include "backend/shell_name.h"
#include "backend/splash_status.h"

namespace zaltor {
namespace {

// A pid of 0 or less means the holder could not be identified. The empty result makes the caller
// refuse the start rather than stop an unknown process.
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

std::string port_taken_text(int port, const platform::PortListener& holder) {
    std::string text =
        "Le port " + std::to_string(port) + " est déjà utilisé par un autre programme";
    // A name is shown only together with a pid: "python" with pid 412 gives " (python, pid 412)",
    // while a name without a pid adds nothing.
    if (!holder.name.empty() && holder.pid > 0) {
        text += " (" + holder.name + ", pid " + std::to_string(holder.pid) + ")";
    } else if (holder.pid > 0) {
        text += " (pid " + std::to_string(holder.pid) + ")";
    }
    return text;
}

Status port_free_or_ours(const platform::Platform& platform, int port, int group) {
    const std::optional<platform::PortListener> holder = platform.port_listener(port, group);
    // A free port counts as success because the backend may not have begun listening yet while it
    // is being waited for.
    if (!holder || holder->in_group) return Status::success();
    return Status::failure(port_taken_text(port, *holder));
}

namespace {

std::optional<platform::PortListener> outsider(const std::vector<platform::PortListener>& all) {
    for (const platform::PortListener& l : all) {
        if (!l.in_group) return l;
    }
    return std::nullopt;
}

// One listener can reach both families, so the same entry may answer true for v4 and for v6.
bool group_serves(const std::vector<platform::PortListener>& all, platform::IpFamily family) {
    for (const platform::PortListener& l : all) {
        if (l.in_group && (family == platform::IpFamily::v4 ? l.reaches_v4 : l.reaches_v6)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Looks, binds, then looks again, since a program can start listening between the first look and
// the binds. A failure return destroys `held`, which gives up the reservations already made.
Result<PortHold> hold_port_for_backend(const platform::Platform& platform, int port, int group) {
    const std::vector<platform::PortListener> before = platform.port_listeners(port, group);
    if (auto other = outsider(before))
        return Result<PortHold>::failure(port_taken_text(port, *other));
    PortHold held;
    for (platform::IpFamily family : {platform::IpFamily::v4, platform::IpFamily::v6}) {
        platform::PortReserve reserve = platform.reserve_port(port, family);
        switch (reserve.outcome) {
            case platform::ReserveOutcome::reserved:
                if (reserve.socket) held.push_back(std::move(reserve.socket));
                break;
            case platform::ReserveOutcome::in_use:
                // Bound by the backend, or by somebody who may listen there later.
                if (!group_serves(before, family)) {
                    // The first look showed no listener to name, so an empty holder yields the
                    // text without parentheses.
                    return Result<PortHold>::failure(port_taken_text(port, {}));
                }
                break;
            case platform::ReserveOutcome::unavailable:
                break;  // nobody can listen there either
        }
    }
    // Somebody who began listening between the look and the hold.
    if (auto other = outsider(platform.port_listeners(port, group))) {
        return Result<PortHold>::failure(port_taken_text(port, *other));
    }
    return Result<PortHold>::success(std::move(held));
}

PeerCheck backend_peer(const platform::Platform& platform, int port, int group,
                       bool child_running) {
    // Once the child has ended, its group number is replaced by 0 so that it no longer vouches for
    // a listener.
    const std::vector<platform::PortListener> all =
        platform.port_listeners(port, child_running ? group : 0);
    if (auto other = outsider(all)) {
        return {.peer = PortPeer::another_program, .holder_text = port_taken_text(port, *other)};
    }
    // Every listener left here is in the group, so this_run_backend needs both a listener and a
    // running child.
    if (all.empty() || !child_running) return {.peer = PortPeer::nobody, .holder_text = {}};
    return {.peer = PortPeer::this_run_backend, .holder_text = {}};
}

Status clear_port_before_launch(const BackendServices& services, shell::Window& splash,
                                const PortGuardOptions& options) {
    const platform::Platform& platform = services.platform;
    const int port = services.address.port;
    const std::optional<platform::PortListener> holder = platform.port_listener(port, 0);
    if (!holder) return Status::success();

    platform::ProcessTable& table = *platform.processes;
    const std::optional<platform::ProcessEntry> entry = entry_of(table, holder->pid);
    // Without a process entry nothing shows that the holder is ours, so it is left running.
    if (!entry) return refuse(services, splash, port, *holder);
    // Tested before is_ours_to_stop, so a live session's backend is refused under its shell's name
    // and does not reach the kill.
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
    // Gives the shutdown request time to work before the kill.
    platform.sleep(options.pause_before_kill);
    // Only a group above 1 is used: on POSIX, signalling group 0 reaches the caller's own group,
    // and kill(-1) nearly every process.
    if (holder->group > 1) {
        table.kill_group(holder->group);
    } else {
        table.kill(holder->pid);
    }
    // The port may stay held briefly after the kill. The defaults allow 30 looks 100 ms apart,
    // about 3 seconds.
    for (int n = 0; n < options.checks_until_free; ++n) {
        if (!platform.port_listener(port, 0)) return Status::success();
        platform.sleep(options.pause_between_checks);
    }
    // Still held: whatever holds it now is not ours to stop.
    const std::optional<platform::PortListener> now = platform.port_listener(port, 0);
    // The loop ends on a pause, so this last look catches a port freed during it.
    if (!now) return Status::success();
    return refuse(services, splash, port, *now);
}

}  // namespace zaltor
