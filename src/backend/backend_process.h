// The lock-protected slot holding the running backend child, or nothing.
#pragma once

#include <memory>
#include <mutex>

#include "platform/process.h"

namespace zaltor {

struct BackendProcess {
    std::mutex mutex;
    std::unique_ptr<platform::ChildProcess> child;
    // Set by the stop: the process is ending, and no backend may be started any more.
    bool closed = false;
};

}  // namespace zaltor
