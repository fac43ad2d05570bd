// Who listens on a local TCP port: the process holding each listening socket, and whether it
// belongs to a given process group (a started child's whole tree). And the shell's own hold on
// the loopback addresses of a port that nobody else may bind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zaltor::platform {

struct PortListener {
    int pid = 0;            // 0 when the holder cannot be read (another user's process)
    std::string name = {};  // executable file name; empty when it cannot be read
    int group = 0;          // the holder's process group; 0 when unknown
    bool in_group = false;  // a process of the asked group holds the socket
    // Which loopback addresses of the port the socket answers: 127.0.0.1 (an IPv4 socket, or
    // an IPv6 one at the wildcard or at an IPv4-mapped address) and ::1.
    bool reaches_v4 = false;
    bool reaches_v6 = false;
};

// Every socket listening on loopback (or any-address) TCP port `port`, IPv4 and IPv6, one
// entry each; `in_group` when a process of group `group` holds it (0: no group).
std::vector<PortListener> find_port_listeners(int port, int group = 0);

// The first listener outside the group, else the first one.
inline std::optional<PortListener> pick_port_listener(const std::vector<PortListener>& all) {
    if (all.empty()) return std::nullopt;
    for (const PortListener& l : all) {
        if (!l.in_group) return l;
    }
    return all.front();
}

// The listener on the port that matters to a caller who trusts group `group`: a socket
// outside the group when there is one, else one of the group's; nothing when no socket
// listens there.
inline std::optional<PortListener> find_port_listener(int port, int group = 0) {
    return pick_port_listener(find_port_listeners(port, group));
}

enum class IpFamily { v4, v6 };

// A socket of this process bound to the loopback address of one family on a port, without
// listening (a client that connects there is refused at once). While it is held, nobody else
// can bind that address or the family's wildcard address on the port. Closed when destroyed.
class PortReservation {
  public:
    virtual ~PortReservation() = default;
};

enum class ReserveOutcome {
    reserved,     // the socket is held
    in_use,       // another socket is bound there (or at the wildcard) already
    unavailable,  // the family is not usable on this machine: nobody can listen there either
};
struct PortReserve {
    ReserveOutcome outcome = ReserveOutcome::unavailable;
    std::unique_ptr<PortReservation> socket;  // set when reserved
};

// Binds 127.0.0.1:`port` (v4) or [::1]:`port` (v6, IPv6 only), with no address sharing.
PortReserve reserve_loopback_port(int port, IpFamily family);

}  // namespace zaltor::platform
