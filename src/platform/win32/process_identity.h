// What the Windows process table knows of a process beyond the Toolhelp snapshot: when it
// started, its executable's full path, whether it runs as the current user, and the mark that
// says which shell started a backend. Windows gives no documented way to read another
// process's environment, so the mark is formed from what the system does give: a backend lies
// inside an installation of ours, and its parent is the shell that started it (parent id and
// that process's creation time).
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/shell_mark.h"

namespace zaltor::platform::win32 {

// The creation time of a running process (FILETIME as one number); nothing when no process of
// that id runs or it cannot be asked.
std::optional<std::uint64_t> creation_time(DWORD pid);

// The full path of a process's executable; empty when it cannot be read.
std::filesystem::path image_path(DWORD pid);

// Whether the process runs under the same user account (token SID) as this one; false when its
// token cannot be read (another user's process, without the rights to ask).
bool same_user(DWORD pid);

// Whether `executable` lies in one of the backend's layouts of an installation: its folder,
// or <folder>\binaries, \backend, \binaries\backend, \resources\binaries\backend, where the
// installation folder holds the edition manifest (edition_manifest.json) or the backend's
// manifest (backend.manifest.json).
bool inside_installation(const std::filesystem::path& executable);

// The mark of a process created at `created` whose parent id is `parent`: the parent's id and
// creation time while that parent runs, the time 0 once it has ended (no process of that id, or
// one created after the child: the id was reused).
ShellMark mark_from_parent(DWORD parent, std::optional<std::uint64_t> created,
                           std::optional<std::uint64_t> parent_created);

}  // namespace zaltor::platform::win32
