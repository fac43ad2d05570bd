// The platform object: every service of the operating system and the windowing toolkit that
// the core uses, gathered in one value.
//
// The entry point builds it once (desktop_platform() in the executable) and passes it down;
// tests start from os_platform() and replace the services they fake. The core reaches the
// machine only through this object and the neutral interfaces it names, so another platform
// is added by implementing these services in its own folder under src/platform/.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/port_owner.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

namespace zaltor::platform {

// An incremental SHA-256 digest.
class Sha256 {
  public:
    virtual ~Sha256() = default;
    virtual void update(std::span<const std::uint8_t> bytes) = 0;
    // The 32-byte digest of everything given; the object is not used afterwards.
    virtual std::array<std::uint8_t, 32> finish() = 0;
};

// How a clean-up step compares a running process's image name with a wanted name.
enum class ImageRule {
    exact,        // the executable named `wanted` (with the platform's executable suffix)
    interpreter,  // an interpreter of the family `wanted` ("python": python3, python3.11 ...)
};

using ShellRunner = std::function<Status(shell::ShellParts)>;
using HttpSender = std::function<Result<HttpResponse>(const HttpRequest&)>;
using Spawner = std::function<Result<std::unique_ptr<ChildProcess>>(const SpawnOptions&)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Who listens on a local TCP port, preferring a holder of process group `group` (0: none).
using PortLookup = std::function<std::optional<PortListener>(int port, int group)>;
// Takes the one-shell-per-user lock named `name` (see single_instance.h).
using InstanceClaimer = std::function<InstanceClaimResult(std::function<void()> on_bring_to_front,
                                                          const std::string& name)>;

struct Platform {
    // Builds the windowing shell, runs its event loop; returns only on failure.
    ShellRunner run_shell;
    // One HTTP request on a fresh connection.
    HttpSender http;
    // Child processes, and the process table of the clean-up sweep (never null).
    Spawner spawn;
    ProcessTable* processes = nullptr;
    // Who holds a local TCP port; the one-shell-per-user lock.
    PortLookup port_listener;
    InstanceClaimer claim_single_instance;
    // Pauses of the calling thread, and the wall clock.
    Sleeper sleep;
    std::function<std::chrono::system_clock::time_point()> wall_clock;
    // Full path of the running executable; nothing when it cannot be determined.
    std::function<std::optional<std::filesystem::path>()> executable_path;
    // The file name of the executable `stem` on this platform ("B" here, "B.exe" on Windows),
    // and the target triple that names the backend's target build.
    std::function<std::string(std::string_view stem)> executable_name;
    std::string target_triple;
    // Whether a process table's `image_name` is the image `wanted` under `rule`.
    std::function<bool(std::string_view image_name, std::string_view wanted, ImageRule rule)>
        image_matches;
    // A fresh SHA-256 digest, standard Base64 (with padding), and the OS's secure random
    // source (fills the span; aborts when the source is unusable).
    std::function<std::unique_ptr<Sha256>()> sha256;
    std::function<std::string(std::span<const std::uint8_t>)> base64;
    std::function<void(std::span<std::uint8_t>)> random_bytes;
};

// The operating system's services, without a windowing shell (run_shell is empty). Each call
// builds a new value; the services behind it are shared.
Platform os_platform();

// The operating system's services with the desktop windowing shell.
Platform desktop_platform();

}  // namespace zaltor::platform
