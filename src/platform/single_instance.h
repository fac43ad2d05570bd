// One shell per user: a lock the operating system releases when the holding process ends
// (however it ends), and a channel through which a second start asks the running shell to
// bring its window to the front.
#pragma once

#include <functional>
#include <string>

namespace zaltor::platform {

enum class InstanceClaim {
    first,            // this process holds the lock
    already_running,  // another shell of this user holds it and was asked to come forward
    unavailable,      // the lock could not be taken nor its holder reached (error text given)
};

struct InstanceClaimResult {
    InstanceClaim claim = InstanceClaim::unavailable;
    std::string error;
};

// Takes the per-user lock. When it is free this process holds it until it ends or calls
// release_single_instance(), and `on_bring_to_front` runs (on a thread of the lock's own)
// each time a second start asks. When a shell of this user holds it, that shell is asked to
// bring its window to the front before this returns.
// `name` names the lock (the user's id is added to it); tests use names of their own.
InstanceClaimResult claim_single_instance(std::function<void()> on_bring_to_front,
                                          const std::string& name = "zaltor-shell");

// Gives the lock up (before handing over to a new process of this program). Nothing when it
// is not held.
void release_single_instance();

}  // namespace zaltor::platform
