#include "platform/linux/proc_net.h"

#include <charconv>
#include <sstream>
#include <string>

namespace zaltor::platform::procfs {
namespace {

constexpr std::string_view kListen = "0A";

// Local addresses (as /proc prints them: 32-bit words in host order, little-endian here)
// that a client of 127.0.0.1 or localhost reaches.
bool reachable_locally(std::string_view address) {
    if (address.size() == 8) {
        // 0.0.0.0, or 127.x.y.z (the first byte is printed last).
        return address == "00000000" || address.substr(6, 2) == "7F";
    }
    if (address.size() == 32) {
        return address == "00000000000000000000000000000000" ||  // ::
               address == "00000000000000000000000001000000" ||  // ::1
               (address.substr(0, 16) == "0000000000000000" &&   // ::ffff:127.x.y.z
                address.substr(16, 8) == "FFFF0000" && address.substr(30, 2) == "7F");
    }
    return false;
}

}  // namespace

std::vector<std::uint64_t> listening_inodes(std::string_view table, int port) {
    std::vector<std::uint64_t> out;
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
        if (!reachable_locally(std::string_view{local}.substr(0, colon))) continue;
        std::uint64_t number = 0;
        if (std::from_chars(inode.data(), inode.data() + inode.size(), number).ec == std::errc{} &&
            number != 0) {
            out.push_back(number);
        }
    }
    return out;
}

}  // namespace zaltor::platform::procfs
