// Port 8001 belongs to our backend only: a leftover backend of a shell that has ended is stopped
// before the launch, any other program holding the port (another running shell's backend
// included) stops the start, and a ready answer
// counts only when the answering socket belongs to the started backend's tree.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_services.h"
#include "platform/platform.h"
#include "platform/port_owner.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace zaltor {

// "Le port 8001 est déjà utilisé par un autre programme", then " (name, pid N)" with what
// could be read of the holder.
std::string port_taken_text(int port, const platform::PortListener& holder);

struct PortGuardOptions {
    std::chrono::milliseconds pause_before_kill{500};
    std::chrono::milliseconds pause_between_checks{100};
    int checks_until_free = 30;  // after the kill, how many times the port is looked at
};

// Before the launch. A free port: nothing happens. A backend of this user that is ours to stop
// (see is_ours_to_stop: a leftover of an ended shell, or this shell's own): asked to shut
// down, its process group killed, a console line and a trace step, and the start goes on
// (success). A process of another running shell: nothing is stopped, and the text names that
// shell's edition ("(Zaltor Essential, pid N)"). Anything else: nothing is stopped. In both
// refusals the error text goes to the splash page and standard error, and the start must end
// (it is the failure).
// The port is the services' backend port; the holder, the process table, the shutdown request
// and the pauses are the services' platform's.
[[nodiscard]] Status clear_port_before_launch(const BackendServices& services,
                                              shell::Window& splash,
                                              const PortGuardOptions& options = {});

// During the readiness wait: success when the port is free or held inside the backend's
// process group (`group`); the error text when a program outside it listens on the port, at
// any address that 127.0.0.1 or localhost reaches.
[[nodiscard]] Status port_free_or_ours(const platform::Platform& platform, int port, int group);

using PortHold = std::vector<std::unique_ptr<platform::PortReservation>>;

// Once the backend has answered: makes every loopback address of the port either the
// backend's or the shell's. Every listener there must be of the backend's group; then each of
// 127.0.0.1 and [::1] is bound by the shell (the platform's reserve_port) unless it cannot be
// because the group serves that family (a backend that listens on both families, or on a
// wildcard address), so the engine's attempt at the other family is refused instead of
// reaching somebody else. The held sockets, to keep until the backend stops; or the port text
// naming the program in the way (unnamed when it binds without listening).
[[nodiscard]] Result<PortHold> hold_port_for_backend(const platform::Platform& platform, int port,
                                                     int group);

// Whether the port is this run's backend's: its child still runs (`child_running`) and every
// listener on the port is of its process group (`group`). The reason otherwise: nobody
// listens (`nobody`) or the port text naming the holder.
enum class PortPeer { this_run_backend, nobody, another_program };
struct PeerCheck {
    PortPeer peer = PortPeer::nobody;
    std::string holder_text;  // the port text, for another_program
};
PeerCheck backend_peer(const platform::Platform& platform, int port, int group, bool child_running);

}  // namespace zaltor
