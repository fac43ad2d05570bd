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
    return command_line.find("main:app", at + 7) != std::string_view::npos;
}

bool started_by_shell(const platform::ProcessEntry& process) {
    return std::find(process.environment_names.begin(), process.environment_names.end(),
                     kShellBackendMark) != process.environment_names.end();
}

namespace {

bool step_matches(const platform::Platform& platform, const CleanupStep& step,
                  const platform::ProcessEntry& p) {
    using platform::ImageRule;
    switch (step.action) {
        case CleanupAction::kill_child_group:
            return false;
        case CleanupAction::kill_image:
            return platform.image_matches(p.image_name, step.image, ImageRule::exact) &&
                   started_by_shell(p);
        case CleanupAction::kill_uvicorn_main_app:
            return platform.image_matches(p.image_name, step.image, ImageRule::interpreter) &&
                   is_uvicorn_main_app(p.command_line) && started_by_shell(p);
    }
    return false;
}

}  // namespace

bool is_leftover_backend(const platform::Platform& platform,
                         const platform::ProcessEntry& process) {
    const std::vector<CleanupStep> steps = cleanup_steps(platform);
    return std::any_of(steps.begin(), steps.end(), [&](const CleanupStep& step) {
        return step_matches(platform, step, process);
    });
}

std::vector<int> cleanup_targets(const platform::Platform& platform, const CleanupStep& step,
                                 const std::vector<platform::ProcessEntry>& processes) {
    std::vector<int> out;
    for (const platform::ProcessEntry& p : processes) {
        if (step_matches(platform, step, p)) out.push_back(p.pid);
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
        for (int pid : cleanup_targets(platform, step, table.list())) table.kill(pid);
    }
}

}  // namespace zaltor
