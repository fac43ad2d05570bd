// Who listens on a port, on Linux: the listening sockets' inodes from /proc/net/tcp and tcp6
// (this network namespace), then the processes whose open files include one of them. Only
// this user's processes can be looked into; another user's listener is reported unnamed.
#include "platform/port_owner.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/proc_files.h"
#include "platform/linux/proc_net.h"

namespace zaltor::platform {
namespace {

namespace fs = std::filesystem;

struct Socket {
    std::string link;  // "socket:[inode]", as a process's fd link reads
    PortListener listener;
    bool seen = false;  // some process holding it was read
};

}  // namespace

std::vector<PortListener> find_port_listeners(int port, int group) {
    std::vector<Socket> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const procfs::ListeningSocket& s :
             procfs::listening_sockets(procfs::read_small_file(table), port)) {
            Socket socket;
            socket.link = "socket:[" + std::to_string(s.inode) + "]";
            socket.listener.reaches_v4 = s.reaches_v4;
            socket.listener.reaches_v6 = s.reaches_v6;
            sockets.push_back(std::move(socket));
        }
    }
    if (sockets.empty()) return {};

    // A socket several processes hold is the group's when one of them is in it; otherwise it
    // is named after the first holder read.
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
             fd.increment(fd_ec)) {
            std::error_code link_ec;
            const fs::path target = fs::read_symlink(fd->path(), link_ec);
            if (link_ec) continue;
            for (Socket& s : sockets) {
                if (s.link != target.native() || s.listener.in_group) continue;
                const int pgid = procfs::process_group_of(it->path());
                const bool in_group = group > 0 && pgid == group;
                if (s.seen && !in_group) continue;
                s.listener.pid = std::stoi(name);
                s.listener.name = procfs::image_name_of(it->path());
                s.listener.group = pgid;
                s.listener.in_group = in_group;
                s.seen = true;
            }
        }
    }
    std::vector<PortListener> out;
    out.reserve(sockets.size());
    for (Socket& s : sockets) out.push_back(std::move(s.listener));
    return out;
}

}  // namespace zaltor::platform
