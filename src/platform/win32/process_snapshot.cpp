/*
 * Copies the Toolhelp process list into a vector, then answers lookups and descendant searches
 * from that copy alone, so their answers agree even while processes start and end.
 */
#include "platform/win32/process_snapshot.h"

#include <algorithm>

#include "platform/win32/wide.h"

namespace zaltor::platform::win32 {

std::vector<PROCESSENTRY32W> process_snapshot() {
    std::vector<PROCESSENTRY32W> out;
    Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.valid()) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize already holds the structure's size.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snap.get(), &entry); more;
         more = ::Process32NextW(snap.get(), &entry)) {
        out.push_back(entry);
    }
    return out;
}

const PROCESSENTRY32W* find_process(const std::vector<PROCESSENTRY32W>& all, DWORD pid) {
    for (const PROCESSENTRY32W& p : all) {
        // Points into `all`, so it is usable only while that vector lives unchanged.
        if (p.th32ProcessID == pid) return &p;
    }
    return nullptr;
}

std::vector<DWORD> process_tree(const std::vector<PROCESSENTRY32W>& all, DWORD root) {
    std::vector<DWORD> tree{root};
    // The vector is both result and queue: ids appended below are visited by later turns. Indexing
    // stays valid when push_back reallocates.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const PROCESSENTRY32W& p : all) {
            if (p.th32ParentProcessID == tree[i] && p.th32ProcessID != tree[i] &&
                std::find(tree.begin(), tree.end(), p.th32ProcessID) == tree.end()) {
                tree.push_back(p.th32ProcessID);
            }
        }
        if (tree.size() > all.size()) break;
    }
    return tree;
}

}  // namespace zaltor::platform::win32
