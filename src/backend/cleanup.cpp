#include "backend/cleanup.h"

namespace zaltor {

std::vector<CleanupStep> cleanup_steps(const std::string& target_triple) {
    return {
        {CleanupAction::kill_child_group, ""},
        {CleanupAction::kill_image, "zaltor_backend-" + target_triple},
        {CleanupAction::kill_image, "zaltor_backend"},
        {CleanupAction::kill_uvicorn_main_app, "python"},
        {CleanupAction::kill_uvicorn_main_app, "pythonw"},
    };
}

bool is_uvicorn_main_app(std::string_view command_line) {
    const auto at = command_line.find("uvicorn");
    if (at == std::string_view::npos) return false;
    return command_line.find("main:app", at + 7) != std::string_view::npos;
}

std::vector<int> cleanup_targets(const CleanupStep& step,
                                 const std::vector<platform::ProcessEntry>& processes) {
    std::vector<int> out;
    for (const platform::ProcessEntry& p : processes) {
        bool match = false;
        switch (step.action) {
            case CleanupAction::kill_child_group:
                break;
            case CleanupAction::kill_image:
                match = p.image_name == step.image;
                break;
            case CleanupAction::kill_uvicorn_main_app:
                match =
                    p.image_name.rfind(step.image, 0) == 0 && is_uvicorn_main_app(p.command_line);
                break;
        }
        if (match) out.push_back(p.pid);
    }
    return out;
}

void run_cleanup(const std::vector<CleanupStep>& steps, int child_pid,
                 platform::ProcessTable& table) {
    for (const CleanupStep& step : steps) {
        if (step.action == CleanupAction::kill_child_group) {
            table.kill_group(child_pid);
            continue;
        }
        for (int pid : cleanup_targets(step, table.list())) table.kill(pid);
    }
}

}  // namespace zaltor
