// The lock-protected slot holding the running backend child, or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/port_owner.h"
#include "platform/process.h"

namespace zaltor {

struct BackendProcess {
    std::mutex mutex;
    std::unique_ptr<platform::ChildProcess> child;
    // When the child started, in the process table's unit, read right after the launch:
    // another process that later gets its pid is told apart by it. Nothing when it could not
    // be read.
    std::optional<std::uint64_t> child_started;
    // The loopback addresses of the port that the child does not serve, bound by the shell so
    // that nobody else can serve them; kept until the child is stopped or swept up.
    std::vector<std::unique_ptr<platform::PortReservation>> port_hold;
    // Set by the stop: the process is ending, and no backend may be started any more.
    bool closed = false;
};

}  // namespace zaltor
