// The sweep after the backend has been stopped: five steps, run in order, each against the
// process table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace zaltor {

enum class CleanupAction {
    kill_child_group,       // the started child's process group (its whole tree)
    kill_image,             // processes whose executable file name is `image`
    kill_uvicorn_main_app,  // processes whose executable name starts with `image` and whose
                            // command line holds "uvicorn" and, later, "main:app"
};
// Both name steps remove a process only when it was started by a Zaltor shell
// (started_by_shell): an unrelated program with a similar name is never touched.

struct CleanupStep {
    CleanupAction action;
    std::string image;  // empty for kill_child_group
};

// The five steps. The two image names are fixed ("zaltor_backend-<triple>", "zaltor_backend"):
// they do not follow the edition's backend name.
std::vector<CleanupStep> cleanup_steps(const std::string& target_triple);

// The variable the shell puts in every backend's environment; the backend's own children
// inherit it. A process without it was not started by a Zaltor shell.
inline constexpr const char* kShellBackendMark = "ZALTOR_EDITION";

// "uvicorn" somewhere in the command line and "main:app" after it.
bool is_uvicorn_main_app(std::string_view command_line);

// Whether the process carries the shell's backend variable in its environment.
bool started_by_shell(const platform::ProcessEntry& process);

// A process that one of the sweep's name steps would remove: a backend left by a Zaltor shell
// (by image name or by the uvicorn rule, and carrying the shell's backend variable).
bool is_leftover_backend(const platform::ProcessEntry& process, const std::string& target_triple);

// The processes that one step removes (none for kill_child_group).
std::vector<int> cleanup_targets(const CleanupStep& step,
                                 const std::vector<platform::ProcessEntry>& processes);

// Runs every step against `table`; failures are ignored.
void run_cleanup(const std::vector<CleanupStep>& steps, int child_pid,
                 platform::ProcessTable& table);

}  // namespace zaltor
