// Every Windows unit test runs with HKEY_CURRENT_USER mapped onto a key of the test program's
// own: the registry's counterpart of the temporary user folders that the unit tests' global
// environment sets up, for code that reaches the registry without an IsolatedUserEnv of its own.
#include <gtest/gtest.h>

#include <memory>

#include "support/win32/user_registry.h"

namespace {

class RegistrySandbox : public ::testing::Environment {
  public:
    void SetUp() override { scope_ = std::make_unique<zaltor::testing::ScopedUserRegistry>(); }
    void TearDown() override { scope_.reset(); }

  private:
    std::unique_ptr<zaltor::testing::ScopedUserRegistry> scope_;
};

[[maybe_unused]] ::testing::Environment* const sandbox =
    ::testing::AddGlobalTestEnvironment(new RegistrySandbox);

}  // namespace
