#include "platform/linux/proc_net.h"

#include <charconv>
#include <sstream>
#include <string>

namespace zaltor::platform::procfs {
namespace {

constexpr std::string_view kListen = "0A";

// Which loopback families a local address (as /proc prints it: 32-bit words in host order,
// little-endian here) answers; neither when a client of 127.0.0.1 or localhost cannot reach it.
struct Reach {
    bool v4 = false;
    bool v6 = false;
};
Reach reach_of(std::string_view address) {
    if (address.size() == 8) {
        // 0.0.0.0, or 127.x.y.z (the first byte is printed last).
        const bool local = address == "00000000" || address.substr(6, 2) == "7F";
        return {local, false};
    }
    if (address.size() == 32) {
        // :: may answer IPv4 too (unless it is IPv6-only, which the table does not say).
        if (address == "00000000000000000000000000000000") return {true, true};
        if (address == "00000000000000000000000001000000") return {false, true};  // ::1
        // ::ffff:127.x.y.z
        if (address.substr(0, 16) == "0000000000000000" && address.substr(16, 8) == "FFFF0000" &&
            address.substr(30, 2) == "7F") {
            return {true, false};
        }
    }
    return {};
}

}  // namespace

std::vector<std::uint64_t> listening_inodes(std::string_view table, int port) {
    std::vector<std::uint64_t> out;
    for (const ListeningSocket& s : listening_sockets(table, port)) out.push_back(s.inode);
    return out;
}

std::vector<ListeningSocket> listening_sockets(std::string_view table, int port) {
    std::vector<ListeningSocket> out;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // The columns of one line, in the table's order.
        // NOLINTNEXTLINE(readability-isolate-declaration)
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        if (state != kListen) continue;
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        int local_port = 0;
        const std::string_view port_text = std::string_view{local}.substr(colon + 1);
        if (std::from_chars(port_text.data(), port_text.data() + port_text.size(), local_port, 16)
                    .ec != std::errc{} ||
            local_port != port) {
            continue;
        }
        const Reach reach = reach_of(std::string_view{local}.substr(0, colon));
        if (!reach.v4 && !reach.v6) continue;
        std::uint64_t number = 0;
        if (std::from_chars(inode.data(), inode.data() + inode.size(), number).ec == std::errc{} &&
            number != 0) {
            out.push_back({number, reach.v4, reach.v6});
        }
    }
    return out;
}

}  // namespace zaltor::platform::procfs
