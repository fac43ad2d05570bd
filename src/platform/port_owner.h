// Who listens on a local TCP port: the process holding the listening socket, and whether it
// belongs to a given process group (a started child's whole tree).
#pragma once

#include <optional>
#include <string>

namespace zaltor::platform {

struct PortListener {
    int pid = 0;            // 0 when the holder cannot be read (another user's process)
    std::string name;       // executable file name; empty when it cannot be read
    int group = 0;          // the holder's process group; 0 when unknown
    bool in_group = false;  // a process of the asked group holds the socket
};

// The listener on loopback (or any-address) TCP port `port`, IPv4 or IPv6; nothing when no
// socket listens there. When several processes hold the socket, one of group `group` is
// preferred (0: no group).
std::optional<PortListener> find_port_listener(int port, int group = 0);

}  // namespace zaltor::platform
