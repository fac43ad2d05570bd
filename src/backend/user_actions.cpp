/*
 * Keeps one atomic counter in the app's state, registered by whichever function runs first and
 * then looked up again, so that racing first calls end up sharing the same instance.
 */
#include "backend/user_actions.h"

#include <atomic>
#include <memory>

namespace zaltor {
namespace {

struct UserActions {
    std::atomic<std::uint64_t> count{0};
};

UserActions& actions_of(shell::App& app) {
    if (auto known = app.state().get<UserActions>()) return *known;
    (void)app.state().manage(std::make_shared<UserActions>());  // the first registered stays
    return *app.state().get<UserActions>();
}

}  // namespace

void note_user_action(shell::App& app) {
    ++actions_of(app).count;
}

std::uint64_t user_actions_so_far(shell::App& app) {
    return actions_of(app).count.load();
}

}  // namespace zaltor
