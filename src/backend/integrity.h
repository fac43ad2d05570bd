// Verifying the backend's single-file executable against backend.manifest.json.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/trace_sink.h"
#include "platform/util/result.h"

namespace zaltor {

enum class IntegrityStatus { verified, skipped, failed };

struct IntegrityResult {
    IntegrityStatus status;
    std::string message;  // the failure message (possibly several lines); empty otherwise
};

// The three places of the executable to verify and the two of the manifest, in order.
std::vector<std::filesystem::path> integrity_executable_places(const platform::Platform& platform,
                                                               const std::filesystem::path& app,
                                                               const std::string& base_name);
std::vector<std::filesystem::path> integrity_manifest_places(const std::filesystem::path& app);

// Hashes the first executable found and compares it with the manifest's "sha256" value, byte
// for byte. Writes the trace steps and the console lines of the check; does not pause.
// The digest is the platform's SHA-256.
IntegrityResult verify_backend_integrity(const platform::Platform& platform, TraceSink& trace,
                                         const std::filesystem::path& app,
                                         const std::string& base_name);

}  // namespace zaltor
