// Finding the backend executable among the accepted installation layouts, and starting it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/util/result.h"

namespace zaltor {

enum class LaunchMode { standalone, standalone_legacy, onefile };

struct BackendCandidate {
    std::filesystem::path executable;
    LaunchMode mode;
    std::filesystem::path working_dir;
};

// The folders, relative to the application folder ("" for the folder itself, '/' between
// parts), in which the candidates lie, each once, in the order they are first tried.
std::vector<std::string_view> backend_folders();

// The ten candidates in the order they are tried, for application folder `app` and base
// name B (the target name B-<triple> before the plain name B within each place).
std::vector<BackendCandidate> backend_candidates(const platform::Platform& platform,
                                                 const std::filesystem::path& app,
                                                 const std::string& base_name);

// The first candidate that exists as any file system entry.
std::optional<BackendCandidate> find_backend(const platform::Platform& platform,
                                             const std::filesystem::path& app,
                                             const std::string& base_name);

// What the backend is given besides its executable.
struct LaunchRequest {
    std::filesystem::path app;
    std::string base_name;
    std::string token;
    std::string network_mode;
    std::string edition_id;
    // This shell's mark (platform/shell_mark.h), given after the three specified variables on
    // systems whose other shells read it; none when empty.
    std::string shell_mark;
};

// Launch steps 2, 3 and 5: writes the "[FastAPI]" lines of the application folder and of the
// layout found, and gives the first candidate that exists. Nothing found: the error is the
// "Backend introuvable" text, which is also written to standard error.
Result<BackendCandidate> locate_backend(const platform::Platform& platform,
                                        const std::filesystem::path& app,
                                        const std::string& base_name);

// Launch step 4: starts `found` with no arguments, the three environment additions in order (then
// the shell's mark, when given) and the working folder of its layout. The error is the system's
// text.
Result<std::unique_ptr<platform::ChildProcess>> start_backend(const BackendCandidate& found,
                                                              const LaunchRequest& request,
                                                              const platform::Spawner& spawn);

// Both in order: finds the backend and starts it.
Result<std::unique_ptr<platform::ChildProcess>> launch_backend(const platform::Platform& platform,
                                                               const LaunchRequest& request,
                                                               const platform::Spawner& spawn);

}  // namespace zaltor
