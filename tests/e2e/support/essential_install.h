// Pieces shared by the end-to-end tests that install the Essential edition with a backend.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zaltor::e2e {

inline constexpr const char* kEssentialEditionManifest = R"({
  "id": "zaltor_essential",
  "display_name": "Zaltor Essential",
  "short_name": "Essential",
  "backend_name": "zaltor_backend",
  "appdata_subdir": "Zaltor Essential",
  "hkcu_key": "Software\\Zaltor Essential",
  "install_dir": "Zaltor Essential",
  "family": "free"
})";

// The lines of a text, without their line ends (LF or CR LF).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zaltor::e2e
