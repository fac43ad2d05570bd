// A temporary folder and environment variables pointed into it for the length of a test.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zaltor::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) environment variables and restores them on destruction.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::string& name, std::optional<std::string> value);

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Points LOCALAPPDATA, APPDATA, XDG_CONFIG_HOME, XDG_DATA_HOME and HOME at sub-folders of a
// fresh temporary folder, and on Windows HKEY_CURRENT_USER at a fresh key of the test's own,
// so nothing a test does can reach the real user's files or registry settings.
class IsolatedUserEnv {
  public:
    IsolatedUserEnv();
    ~IsolatedUserEnv();
    IsolatedUserEnv(const IsolatedUserEnv&) = delete;
    IsolatedUserEnv& operator=(const IsolatedUserEnv&) = delete;
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path local_app_data() const { return dir_.path() / "localappdata"; }
    std::filesystem::path app_data() const { return dir_.path() / "appdata"; }
    std::filesystem::path config_home() const { return dir_.path() / "xdg-config"; }
    ScopedEnv& env() { return env_; }

  private:
    // The real registry's isolation, where there is one (the Linux store follows
    // XDG_CONFIG_HOME).
    struct UserRegistry;
    TempDir dir_;
    ScopedEnv env_;
    std::unique_ptr<UserRegistry> registry_;
};

}  // namespace zaltor::testing
