/*
 * Decides which processes the sweep may kill, and kills them. run_cleanup takes the steps in
 * order: the group step acts on the child's pid directly, while the name steps filter a process
 * list through two tests, the step's name rule and the verdict of backend_owner on the shell mark.
 * A process must pass both, and is_ours_to_stop applies the same pair to a single process. A shell
 * is recognised by pid and start time together, since a pid can be used again after its process
 * ends.
 */
#include "backend/cleanup.h"

#include <algorithm>

#include "backend/backend_names.h"

namespace zaltor {

std::vector<CleanupStep> cleanup_steps(const platform::Platform& platform) {
    const BackendNames names = backend_names(platform, "zaltor_backend");
    return {
        {CleanupAction::kill_child_group, ""},
        {CleanupAction::kill_image, names.target},
        {CleanupAction::kill_image, names.plain},
        {CleanupAction::kill_uvicorn_main_app, "python"},
        {CleanupAction::kill_uvicorn_main_app, "pythonw"},
    };
}

bool is_uvicorn_main_app(std::string_view command_line) {
    const auto at = command_line.find("uvicorn");
    if (at == std::string_view::npos) return false;
    // The search resumes after the 7 letters of "uvicorn": in "python -m uvicorn main:app" it is
    // found at 10 and the search goes on from 17. Looking at the first "uvicorn" is enough,
    // because whatever follows a later one follows the first too.
    return command_line.find("main:app", at + 7) != std::string_view::npos;
}

std::optional<platform::ShellMark> own_shell_mark(platform::ProcessTable& table,
                                                  const std::string& edition) {
    const int pid = table.own_pid();
    const std::optional<std::uint64_t> started = table.start_time(pid);
    // A start time of 0 is refused as well, since backend_owner reads it as a shell that has
    // ended.
    if (!started || *started == 0) return std::nullopt;
    return platform::ShellMark{
        .pid = pid, .started = *started, .edition = edition, .pid_space = table.pid_space()};
}

BackendOwner backend_owner(platform::ProcessTable& table, const platform::ProcessEntry& process) {
    if (!process.same_user || !process.shell) return BackendOwner::nobody;
    const platform::ShellMark& mark = *process.shell;
    // A shell of another pid namespace cannot be looked up from here: not ours to judge.
    if (mark.pid_space != 0 && mark.pid_space != table.pid_space()) return BackendOwner::nobody;
    const std::optional<std::uint64_t> now = table.start_time(mark.pid);
    // A start time of 0 says the shell was already known to have ended.
    const bool running = mark.started != 0 && now == mark.started;
    if (!running) return BackendOwner::ended_shell;
    // Compared only after the start times have matched, so a leftover of an ended shell whose pid
    // this process now has is still an ended_shell.
    return mark.pid == table.own_pid() ? BackendOwner::this_shell : BackendOwner::running_shell;
}

namespace {

bool step_matches_name(const platform::Platform& platform, const CleanupStep& step,
                       const platform::ProcessEntry& p) {
    using platform::ImageRule;
    switch (step.action) {
        case CleanupAction::kill_child_group:
            // The group is reached by pid, not by name: this step must select nothing from a list,
            // nor make is_backend_by_name true.
            return false;
        case CleanupAction::kill_image:
            return platform.image_matches(p.image_name, step.image, ImageRule::exact);
        case CleanupAction::kill_uvicorn_main_app:
            return platform.image_matches(p.image_name, step.image, ImageRule::interpreter) &&
                   is_uvicorn_main_app(p.command_line);
    }
    return false;
}

bool ours(platform::ProcessTable& table, const platform::ProcessEntry& p) {
    const BackendOwner owner = backend_owner(table, p);
    return owner == BackendOwner::this_shell || owner == BackendOwner::ended_shell;
}

}  // namespace

bool is_backend_by_name(const platform::Platform& platform, const platform::ProcessEntry& process) {
    const std::vector<CleanupStep> steps = cleanup_steps(platform);
    return std::any_of(steps.begin(), steps.end(), [&](const CleanupStep& step) {
        return step_matches_name(platform, step, process);
    });
}

bool is_ours_to_stop(const platform::Platform& platform, const platform::ProcessEntry& process) {
    return is_backend_by_name(platform, process) && ours(*platform.processes, process);
}

std::vector<int> cleanup_targets(const platform::Platform& platform, const CleanupStep& step,
                                 const std::vector<platform::ProcessEntry>& processes) {
    std::vector<int> out;
    for (const platform::ProcessEntry& p : processes) {
        if (step_matches_name(platform, step, p) && ours(*platform.processes, p)) {
            out.push_back(p.pid);
        }
    }
    return out;
}

void run_cleanup(const platform::Platform& platform, const std::vector<CleanupStep>& steps,
                 int child_pid) {
    platform::ProcessTable& table = *platform.processes;
    for (const CleanupStep& step : steps) {
        if (step.action == CleanupAction::kill_child_group) {
            table.kill_group(child_pid);
            continue;
        }
        // The table is listed anew for each name step, so a step does not work from a list taken
        // before the earlier kills.
        for (int pid : cleanup_targets(platform, step, table.list())) table.kill(pid);
    }
}

}  // namespace zaltor
