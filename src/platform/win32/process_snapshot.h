// The processes running now, as one Toolhelp snapshot, and the trees their parent ids form.
// Used by the process table (listing) and by the port-owner lookup (whether a listener descends
// from the backend).
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <vector>

namespace zaltor::platform::win32 {

// Every process of the system at one instant; empty when no snapshot can be taken.
std::vector<PROCESSENTRY32W> process_snapshot();

// The entry of `pid` in `all`, or null.
const PROCESSENTRY32W* find_process(const std::vector<PROCESSENTRY32W>& all, DWORD pid);

// `root` and its descendants, root first, found through the parent ids. Parent ids can be
// stale (a parent that ended and whose id was reused) and form loops: the walk is bounded by
// the snapshot's size.
std::vector<DWORD> process_tree(const std::vector<PROCESSENTRY32W>& all, DWORD root);

}  // namespace zaltor::platform::win32
