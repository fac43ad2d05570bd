// Commands run by the front end in the shell's main window, on a test's behalf: the reference
// backend's test driver (ZALTOR_REF_TEST_DRIVER set to a folder) has its page take calls from
// files in that folder, run them through the real bridge and write back their outcomes. Files,
// not requests: the backend may listen in a network namespace the test cannot reach.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/shell_process.h"

namespace zaltor::e2e {

class PageDriver {
  public:
    // Creates `folder`; give the same folder to the backend as ZALTOR_REF_TEST_DRIVER.
    explicit PageDriver(std::filesystem::path folder);
    const std::filesystem::path& folder() const { return folder_; }

    // Puts a call for the page and returns its id.
    std::string post(const std::string& command, const nlohmann::json& args);
    // The outcome {"ok", "value"} or {"ok": false, "error"} of call `id`; null at the deadline
    // or once `shell` has ended without it.
    nlohmann::json outcome(ShellProcess& shell, const std::string& id,
                           std::chrono::milliseconds deadline = std::chrono::seconds(60));
    nlohmann::json invoke(ShellProcess& shell, const std::string& command,
                          const nlohmann::json& args = nlohmann::json::object());

  private:
    std::filesystem::path folder_;
    int calls_ = 0;
};

}  // namespace zaltor::e2e
