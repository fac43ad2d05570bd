// The lock-protected slot holding the running backend child, or nothing.
#pragma once

#include <memory>
#include <mutex>

#include "platform/process.h"

namespace zaltor {

struct BackendProcess {
    std::mutex mutex;
    std::unique_ptr<platform::ChildProcess> child;
};

}  // namespace zaltor
