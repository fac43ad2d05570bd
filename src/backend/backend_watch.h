// The backend after the hand-over: its own end is noticed at once, an end the shell caused is
// not.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "backend/backend_process.h"
#include "platform/platform.h"

namespace zaltor {

// How often the running backend is looked at.
inline constexpr std::chrono::milliseconds kBackendWatchPause{200};

// Blocks until the child held in `slot` ends by itself and tells how it ended (it stays in the
// slot, reaped). Nothing once the shell's own stop has closed the slot or taken the child
// out: a stop never reads as the backend's end. The pauses are the platform's.
std::optional<platform::ChildExit> watch_backend(const platform::Platform& platform,
                                                 BackendProcess& slot);

// "code N" or "signal N".
std::string exit_text(const platform::ChildExit& how);

}  // namespace zaltor
