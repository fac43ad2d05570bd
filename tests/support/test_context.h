// The shared context of the running shell, for tests: the operating system's services (replace
// members of `platform` to fake them), the fallback edition, the test program's folder and the
// standard backend address. The two machine-wide services are inert: nothing listens on any
// port, and no one-shell-per-user lock is taken.
#pragma once

#include "startup/context.h"

namespace zaltor::testing {

struct TestContext {
    TestContext();
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    platform::Platform platform;
    Context context;
};

}  // namespace zaltor::testing
