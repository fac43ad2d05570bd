// One shell per user, as the start-up sequence sees it: take the lock before anything else, or
// hand the start over to the shell that already runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

namespace zaltor {

inline constexpr const char* kAlreadyRunningLine =
    "[Startup] Zaltor est déjà ouvert : sa fenêtre est mise au premier plan";

// Takes the per-user lock; calls its argument when a later start asks this shell forward.
using InstanceClaimer =
    std::function<platform::InstanceClaimResult(std::function<void()> on_bring_to_front)>;

// The running shell, once built, for the requests of later starts (they may come from another
// thread at any time, also before the shell exists: those find nothing to bring forward).
// The shell outlives every request: it lives until the process ends.
class FrontRequests {
  public:
    void attach(shell::App& app);
    void bring_to_front();

  private:
    std::mutex mutex_;
    shell::App* app_ = nullptr;
};

// The name of the lock: one per user, told apart by the user's per-user folder (the one that
// holds the configuration of every edition), so an installation given folders of its own (as
// tests do) is a user of its own. The same for every build of the shell.
std::string single_shell_lock_name(const std::filesystem::path& user_folder);

// The shell's visible window comes to the front: the main window once it is shown, else the
// splash window.
void bring_visible_window_to_front(shell::App& app);

// Claims the lock with `claim` (nothing to claim when empty). Returns the exit status to end
// with at once when another shell of this user runs (0, after its line on `console`); nothing
// when this start goes on. A lock that cannot be taken is reported and the start goes on.
std::optional<int> claim_single_shell(const InstanceClaimer& claim,
                                      const std::shared_ptr<FrontRequests>& requests,
                                      const platform::Console& console);

}  // namespace zaltor
