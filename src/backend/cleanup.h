// The sweep after the backend has been stopped: five steps, run in order, each against the
// process table. It reaches this shell's own backend and the leftovers of shells that have
// ended, never the backend of a shell that still runs nor another user's process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_interface.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/shell_mark.h"

namespace zaltor {

enum class CleanupAction {
    kill_child_group,       // the started child's process group (its whole tree)
    kill_image,             // processes whose executable is the image `image`
    kill_uvicorn_main_app,  // processes of the interpreter family `image` whose command line
                            // holds "uvicorn" and, later, "main:app"
};
// Both name steps remove a process only when it is ours to stop (backend_owner below): a
// program with a similar name, or the backend of another running shell, is never touched.

struct CleanupStep {
    CleanupAction action;
    std::string image;  // empty for kill_child_group
};

// The five steps. The two image names are fixed (the names of the backend "zaltor_backend" as
// the platform names executables): they do not follow the edition's backend name.
std::vector<CleanupStep> cleanup_steps(const platform::Platform& platform);

// "uvicorn" somewhere in the command line and "main:app" after it.
bool is_uvicorn_main_app(std::string_view command_line);

// This shell's own mark, as its backend carries it: its pid, its start time in the process
// table's unit and `edition`. Nothing when the table cannot tell this shell's start time: a
// mark without it would read as a shell that has ended, and an unmarked backend is one that
// no other shell ever stops (this shell still stops it through its process group).
std::optional<platform::ShellMark> own_shell_mark(platform::ProcessTable& table,
                                                  const std::string& edition);

// Whose a process is, by the shell mark it carries.
enum class BackendOwner {
    nobody,         // no mark, a mark of another pid namespace, or another user's process:
                    // not ours to judge, never touched
    this_shell,     // started by this shell: its backend or what that backend started
    running_shell,  // started by another shell that still runs: never touched
    ended_shell,    // a leftover: the shell that started it has ended (its pid is gone, or is
                    // now another process's, which started at another time)
};
BackendOwner backend_owner(platform::ProcessTable& table, const platform::ProcessEntry& process);

// Whether the process is a backend by the name steps (image name, or the uvicorn rule).
bool is_backend_by_name(const platform::Platform& platform, const platform::ProcessEntry& process);

// A process that the sweep's name steps remove: a backend by name, of this user, started by this
// shell or by one that has ended. The platform's process table answers the start times.
bool is_ours_to_stop(const platform::Platform& platform, const platform::ProcessEntry& process);

// The processes that one step removes (none for kill_child_group); image names are compared
// by the platform's rule.
std::vector<int> cleanup_targets(const platform::Platform& platform, const CleanupStep& step,
                                 const std::vector<platform::ProcessEntry>& processes);

// Runs every step against the platform's process table; failures are ignored.
void run_cleanup(const platform::Platform& platform, const std::vector<CleanupStep>& steps,
                 int child_pid);

}  // namespace zaltor
