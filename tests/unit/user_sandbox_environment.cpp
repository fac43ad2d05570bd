// Every unit test runs with the per-user folders (LOCALAPPDATA, APPDATA, XDG_*, HOME, TMPDIR)
// pointed into one temporary folder of the test process, so that code which reaches the user's
// files without an IsolatedUserEnv of its own still never leaves a temporary folder.
#include <gtest/gtest.h>

#include <memory>

#include "support/temp_env.h"

namespace {

class UserSandbox : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = std::make_unique<zaltor::testing::TempDir>();
        env_ = std::make_unique<zaltor::testing::ScopedEnv>();
        const auto& root = dir_->path();
        env_->set("LOCALAPPDATA", (root / "localappdata").string());
        env_->set("APPDATA", (root / "appdata").string());
        env_->set("XDG_CONFIG_HOME", (root / "xdg-config").string());
        env_->set("XDG_DATA_HOME", (root / "xdg-data").string());
        env_->set("HOME", (root / "home").string());
        env_->set("TMPDIR", (root / "tmp").string());
        std::filesystem::create_directories(root / "tmp");
    }
    void TearDown() override {
        env_.reset();
        dir_.reset();
    }

  private:
    std::unique_ptr<zaltor::testing::TempDir> dir_;
    std::unique_ptr<zaltor::testing::ScopedEnv> env_;
};

[[maybe_unused]] ::testing::Environment* const sandbox =
    ::testing::AddGlobalTestEnvironment(new UserSandbox);

}  // namespace
