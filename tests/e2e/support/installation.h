// A temporary installation of the shell for end-to-end tests: the built executable copied
// into a folder of its own (its folder is then the installation folder), files placed beside
// it, and per-user folders (LOCALAPPDATA, APPDATA, XDG_*, HOME, TMPDIR) of its own. Everything
// lies in one temporary folder removed at the end.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/file_text.h"
#include "support/temp_env.h"

namespace zaltor::e2e {

class Installation {
  public:
    // Copies `shell_exe` (default: the shell built with the tests) into the install folder.
    explicit Installation(const std::filesystem::path& shell_exe = ZALTOR_SHELL_EXE);

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path install_dir() const { return root() / "install"; }
    std::filesystem::path exe() const;

    // Per-user folders handed to the shell (see environment()).
    std::filesystem::path local_app_data() const { return root() / "localappdata"; }
    std::filesystem::path app_data() const { return root() / "appdata"; }
    std::filesystem::path config_home() const { return root() / "xdg-config"; }
    std::filesystem::path data_home() const { return root() / "xdg-data"; }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path tmp() const { return root() / "tmp"; }

    // The file of the per-user registry key `key_path` ("Software\\Zaltor").
    std::filesystem::path registry_file(std::string_view key_path) const;

    // Writes `bytes` to install_dir()/relative (creating folders), returns the full path.
    std::filesystem::path add_file(const std::filesystem::path& relative, std::string_view bytes);
    // Copies an existing file (e.g. a backend executable, keeping its permissions).
    std::filesystem::path add_copy(const std::filesystem::path& source,
                                   const std::filesystem::path& relative);

    // Variables the shell gets on top of this process's environment: the per-user folders
    // above. A test may change or unset (nullopt) any of them, or add others.
    std::map<std::string, std::optional<std::string>>& environment() { return environment_; }
    const std::map<std::string, std::optional<std::string>>& environment() const {
        return environment_;
    }

  private:
    zaltor::testing::TempDir dir_;
    std::string exe_name_;
    std::map<std::string, std::optional<std::string>> environment_;
};

// Reads a whole file; empty when it cannot be read.
using testing::read_file;

}  // namespace zaltor::e2e
