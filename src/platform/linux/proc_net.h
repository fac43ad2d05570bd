// Reading /proc/net/tcp and /proc/net/tcp6: the inodes of the sockets listening on a port.
#pragma once

#include "platform/linux/layer.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zaltor::platform::procfs {

// The inodes of the sockets in LISTEN state on `port` at a loopback or any-address local
// address, from the text of /proc/net/tcp or /proc/net/tcp6.
std::vector<std::uint64_t> listening_inodes(std::string_view table, int port);

// One listening socket of listening_sockets: its inode and which loopback family it answers.
struct ListeningSocket {
    std::uint64_t inode = 0;
    bool reaches_v4 = false;  // 127.x, 0.0.0.0, or in tcp6 :: and ::ffff:127.x
    bool reaches_v6 = false;  // ::1 and ::
    bool operator==(const ListeningSocket&) const = default;
};

// The same sockets as listening_inodes, with the families they answer (the address's length
// tells the table's family).
std::vector<ListeningSocket> listening_sockets(std::string_view table, int port);

}  // namespace zaltor::platform::procfs
