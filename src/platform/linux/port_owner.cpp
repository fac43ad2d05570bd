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

// Whether one of the process's open files is one of the sockets.
bool holds_socket(const fs::path& proc_dir, const std::vector<std::string>& links) {
    std::error_code ec;
    for (fs::directory_iterator it(proc_dir / "fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(it->path(), link_ec);
        if (link_ec) continue;
        if (std::find(links.begin(), links.end(), target.native()) != links.end()) return true;
    }
    return false;
}

}  // namespace

std::optional<PortListener> find_port_listener(int port, int group) {
    std::vector<std::string> links;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (std::uint64_t inode : procfs::listening_inodes(procfs::read_small_file(table), port)) {
            links.push_back("socket:[" + std::to_string(inode) + "]");
        }
    }
    if (links.empty()) return std::nullopt;

    std::optional<PortListener> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!holds_socket(it->path(), links)) continue;
        PortListener listener{
            .pid = std::stoi(name),
            .name = procfs::image_name_of(it->path()),
            .group = procfs::process_group_of(it->path()),
        };
        listener.in_group = group > 0 && listener.group == group;
        if (listener.in_group) return listener;
        if (!found) found = listener;
    }
    return found ? found : std::optional<PortListener>(PortListener{});
}

}  // namespace zaltor::platform
