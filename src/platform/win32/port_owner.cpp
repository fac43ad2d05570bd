// Who listens on a port, on Windows: the IP helper's TCP tables with their owning process ids
// (IPv4 and IPv6 listeners), the image name from a process snapshot. Windows has no process
// groups: a listener belongs to the asked "group" when it is the process of that id or one of
// its descendants, found through the snapshot's parent ids. A table that names no owner (id 0;
// Wine 8 fills in none) gives an unnamed holder: the port is held, by whom is unknown.
#include "platform/port_owner.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types they use.
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/process_snapshot.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

// The rows of one TCP table (AF_INET or AF_INET6) of listeners with their owners; empty when
// the table cannot be read.
std::vector<std::uint8_t> listener_table(ULONG family) {
    std::vector<std::uint8_t> buffer;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    // The table can grow between the calls: ask again until it fits.
    for (int attempt = 0; attempt < 8 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        rc = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                   TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (rc != NO_ERROR) buffer.clear();
    return buffer;
}

bool reachable_locally_v4(DWORD address) {
    const std::uint32_t host = ntohl(address);
    return host == INADDR_ANY || (host >> 24) == 127;
}

bool reachable_locally_v6(const UCHAR (&address)[16]) {
    static constexpr UCHAR any[16] = {};
    static constexpr UCHAR loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(address, any, 16) == 0 || std::memcmp(address, loopback, 16) == 0) {
        return true;
    }
    // ::ffff:127.x.y.z
    static constexpr UCHAR mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(address, mapped, 12) == 0 && address[12] == 127;
}

struct Row {
    DWORD pid = 0;
    bool reaches_v4 = false;
    bool reaches_v6 = false;
};

bool is_v4_any_or_mapped(const UCHAR (&address)[16]) {
    static constexpr UCHAR any[16] = {};
    static constexpr UCHAR mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(address, any, 16) == 0 || std::memcmp(address, mapped, 12) == 0;
}

// The listeners on `port` at a loopback or any-address local address, with the families each
// answers (an IPv6 wildcard socket may answer IPv4 too).
std::vector<Row> listening_rows(int port) {
    std::vector<Row> pids;
    const auto wanted = static_cast<DWORD>(htons(static_cast<u_short>(port)));
    const std::vector<std::uint8_t> v4 = listener_table(AF_INET);
    if (!v4.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwState == MIB_TCP_STATE_LISTEN && (row.dwLocalPort & 0xFFFF) == wanted &&
                reachable_locally_v4(row.dwLocalAddr)) {
                pids.push_back({row.dwOwningPid, true, false});
            }
        }
    }
    const std::vector<std::uint8_t> v6 = listener_table(AF_INET6);
    if (!v6.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (row.dwState == MIB_TCP_STATE_LISTEN && (row.dwLocalPort & 0xFFFF) == wanted &&
                reachable_locally_v6(row.ucLocalAddr)) {
                const bool v4 = is_v4_any_or_mapped(row.ucLocalAddr);
                const bool mapped = v4 && row.ucLocalAddr[10] == 0xFF;
                pids.push_back({row.dwOwningPid, v4, !mapped});
            }
        }
    }
    return pids;
}

// Whether `pid` is `root` or descends from it.
bool in_group(const std::vector<PROCESSENTRY32W>& all, DWORD pid, DWORD root) {
    const std::vector<DWORD> tree = win32::process_tree(all, root);
    return std::find(tree.begin(), tree.end(), pid) != tree.end();
}

}  // namespace

std::vector<PortListener> find_port_listeners(int port, int group) {
    if (port <= 0 || port > 0xFFFF) return {};
    const std::vector<Row> rows = listening_rows(port);
    if (rows.empty()) return {};
    const std::vector<PROCESSENTRY32W> all = win32::process_snapshot();
    std::vector<PortListener> out;
    for (const Row& row : rows) {
        PortListener listener;
        listener.pid = static_cast<int>(row.pid);
        listener.reaches_v4 = row.reaches_v4;
        listener.reaches_v6 = row.reaches_v6;
        if (row.pid != 0) {
            if (const PROCESSENTRY32W* entry = win32::find_process(all, row.pid)) {
                listener.name = win32::narrow(entry->szExeFile).value_or("");
            }
            if (group > 0 && in_group(all, row.pid, static_cast<DWORD>(group))) {
                listener.group = group;
                listener.in_group = true;
            }
        }
        out.push_back(std::move(listener));
    }
    return out;
}

}  // namespace zaltor::platform
