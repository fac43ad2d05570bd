// Pieces shared by the end-to-end tests that install the Essential edition with the reference
// backend and start the shell in namespaces of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/installation.h"
#include "support/shell_process.h"
#include "support/x11_windows.h"

namespace zaltor::e2e {

// The file name of the single-file backend on this target.
inline const std::string kBackendFileName =
    std::string("zaltor_backend-") + ZALTOR_TEST_TARGET_TRIPLE;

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

// The shell's splash window (500 pixels wide) and its main window, on screen.
inline bool is_splash(const X11Window& w) {
    return w.viewable && w.width == 500;
}
inline bool is_main(const X11Window& w) {
    return w.viewable && w.width != 500;
}

// Copies the reference backend into the installation as `file_name` (relative to the install
// folder) and writes backend.manifest.json with its real digest; returns the copy's path.
std::filesystem::path install_reference_backend(Installation& inst,
                                                const std::string& file_name = kBackendFileName);

// Where the Essential edition's shell writes its boot trace.
std::filesystem::path essential_boot_log(const Installation& inst);

// The JSON objects of a file of one object a line (a backend's record), unreadable lines left
// out.
std::vector<nlohmann::json> json_lines(const std::filesystem::path& file);

// Starts the installation's shell under `init`, a /bin/sh script given the shell's path as its
// arguments, as the first process of user, process and network namespaces of its own: port
// 8001 and the shell's clean-up sweep then reach only what the test started, and every process
// left in them ends with `init`.
std::unique_ptr<ShellProcess> start_in_namespaces(const Installation& inst,
                                                  const std::filesystem::path& init);

// An `init` for start_in_namespaces: brings loopback up, runs the shell, writes its pid to
// $ZT_NS_DIR/inner.pid and its exit status to $ZT_NS_DIR/status, then keeps the namespaces
// (and a shell started anew in them) until the test creates $ZT_NS_DIR/done.
inline constexpr const char* kKeepNamespaceInit = R"(PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up
"$@" &
shell=$!
echo "$shell" > "$ZT_NS_DIR/inner.pid"
wait "$shell"
echo "$?" > "$ZT_NS_DIR/status"
i=0
while [ ! -e "$ZT_NS_DIR/done" ] && [ $i -lt 1800 ]; do sleep 0.1; i=$((i+1)); done
)";

}  // namespace zaltor::e2e
