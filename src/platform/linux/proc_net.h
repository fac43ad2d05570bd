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

}  // namespace zaltor::platform::procfs
