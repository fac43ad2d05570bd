// The sweep after the backend has been stopped: five steps, run in order, each against the
// process table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_interface.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace zaltor {

enum class CleanupAction {
    kill_child_group,       // the started child's process group (its whole tree)
    kill_image,             // processes whose executable is the image `image`
    kill_uvicorn_main_app,  // processes of the interpreter family `image` whose command line
                            // holds "uvicorn" and, later, "main:app"
};
// Both name steps remove a process only when it was started by a Zaltor shell
// (started_by_shell): an unrelated program with a similar name is never touched.

struct CleanupStep {
    CleanupAction action;
    std::string image;  // empty for kill_child_group
};

// The five steps. The two image names are fixed (the names of the backend "zaltor_backend" as
// the platform names executables): they do not follow the edition's backend name.
std::vector<CleanupStep> cleanup_steps(const platform::Platform& platform);

// The variable the shell puts in every backend's environment; the backend's own children
// inherit it. A process without it was not started by a Zaltor shell.
inline constexpr const char* kShellBackendMark = backend_api::edition_variable;

// "uvicorn" somewhere in the command line and "main:app" after it.
bool is_uvicorn_main_app(std::string_view command_line);

// Whether the process carries the shell's backend variable in its environment.
bool started_by_shell(const platform::ProcessEntry& process);

// A process that one of the sweep's name steps would remove: a backend left by a Zaltor shell
// (by image name or by the uvicorn rule, and carrying the shell's backend variable).
bool is_leftover_backend(const platform::Platform& platform, const platform::ProcessEntry& process);

// The processes that one step removes (none for kill_child_group); image names are compared
// by the platform's rule.
std::vector<int> cleanup_targets(const platform::Platform& platform, const CleanupStep& step,
                                 const std::vector<platform::ProcessEntry>& processes);

// Runs every step against the platform's process table; failures are ignored.
void run_cleanup(const platform::Platform& platform, const std::vector<CleanupStep>& steps,
                 int child_pid);

}  // namespace zaltor
