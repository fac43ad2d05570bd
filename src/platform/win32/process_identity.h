// What the Windows process table knows of a process beyond the Toolhelp snapshot: when it
// started, its executable's full path, its command line, whether it runs as the current user,
// and the mark that says which shell started a backend. Windows gives no documented way to read
// another process's environment, so the mark is formed from what the system does give: a
// backend lies inside an installation of ours, and its parent is the shell that started it
// (parent id and that process's creation time); a process that a running backend started
// belongs to that backend's shell. Whatever cannot be read gives no mark: a doubt never makes a
// leftover.
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell_mark.h"

namespace zaltor::platform::win32 {

// What can be told of a process by its id at one moment.
struct ProcessAge {
    enum class State {
        running,
        gone,     // no process of that id, or one that has ended
        unknown,  // the system would not say (no rights to ask, or a failed query)
    };
    State state = State::unknown;
    std::uint64_t created = 0;  // its creation time (FILETIME as one number), while it runs
};

ProcessAge process_age(DWORD pid);

// The creation time of a running process; nothing when no process of that id runs or it cannot
// be asked.
std::optional<std::uint64_t> creation_time(DWORD pid);

// The command line a process was started with, as UTF-8; empty when it cannot be read. Read
// through NtQueryInformationProcess (ProcessCommandLineInformation, Windows 8.1 and later), else
// from the process's own parameters block (PEB), which Wine 8 needs.
std::string process_command_line(DWORD pid);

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
// one created after the child: the id was reused). Nothing when the parent cannot be asked: its
// shell cannot be told, so the process is left alone.
std::optional<ShellMark> mark_from_parent(DWORD parent, std::optional<std::uint64_t> created,
                                          const ProcessAge& parent_age);

// One process of a snapshot, as far as telling which shell it belongs to goes.
struct Lineage {
    DWORD pid = 0;
    DWORD parent = 0;
    ProcessAge age;
    bool same_user = false;
    bool inside_installation = false;  // its executable lies in a backend layout of ours
};

// The shell `process` belongs to, among the processes of one snapshot (`all`; an id absent from
// it has gone), this shell being process `self`:
// - a process of this user inside an installation is a backend, whose parent is its shell
//   (mark_from_parent);
// - a process of this user started by such a backend while that backend runs (the backend's
//   server, such as a uvicorn process) belongs to that backend's shell, and one started by this
//   shell to this shell; both creation times must be known and in order;
// - anything else carries no mark and is never stopped by name.
std::optional<ShellMark> shell_of(const Lineage& process, const std::vector<Lineage>& all,
                                  DWORD self);

}  // namespace zaltor::platform::win32
