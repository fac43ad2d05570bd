/*
 * Finds a backend executable and a manifest under the application folder, hashes the executable
 * and compares the result with the digest the manifest holds. A missing executable gives skipped,
 * while a missing or unreadable manifest, a failed hash or a mismatch gives failed with a message
 * to show. The manifest is read first, so a problem with it ends the check before any hashing.
 * Nothing is kept between calls.
 */
#include "backend/integrity.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "backend/backend_manifest.h"
#include "backend/backend_names.h"
#include "backend/sha256_file.h"
#include "platform/util/json_document.h"
#include "platform/util/result.h"
#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> first_existing(const std::vector<fs::path>& places) {
    for (const fs::path& p : places) {
        // With an error code, exists does not throw: a place that cannot be examined counts as
        // absent and the next one is tried.
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
    }
    return std::nullopt;
}

// The manifest holds one digest; anything much larger is not a manifest.
constexpr std::size_t max_manifest_bytes = json_default_max_bytes;

IntegrityResult fail(std::string message) {
    return {IntegrityStatus::failed, std::move(message)};
}

// The expected digest from the manifest's file, or the failure message.
Result<std::string> expected_digest(const platform::Files& files, const fs::path& manifest) {
    Result<std::string> text = read_text_file(files, manifest, max_manifest_bytes);
    if (!text)
        return Result<std::string>::failure("[Integrity] Lecture manifest : " + text.error());
    // A manifest that was read but holds no usable digest fails through this result, with the
    // message passed on unchanged.
    return manifest_digest(text.value());
}

}  // namespace

std::vector<fs::path> integrity_executable_places(const platform::Platform& platform,
                                                  const fs::path& app,
                                                  const std::string& base_name) {
    const BackendNames names = backend_names(platform, base_name);
    const fs::path target = path_from_utf8(names.target);
    return {app / "binaries" / target, app / target, app / path_from_utf8(names.plain)};
}

std::vector<fs::path> integrity_manifest_places(const fs::path& app) {
    return {app / "backend.manifest.json", app / "resources" / "backend.manifest.json"};
}

IntegrityResult verify_backend_integrity(const platform::Platform& platform, TraceSink& trace,
                                         const fs::path& app, const std::string& base_name) {
    const std::optional<fs::path> executable =
        first_existing(integrity_executable_places(platform, app, base_name));
    // A missing executable is not an integrity failure: the check is skipped and the launch is
    // left to report it.
    if (!executable) {
        trace.step("fastapi_thread: integrity_skipped_binary_not_found");
        platform.console.err(
            "[Integrity] Binaire non trouvé pour vérification — délégué à start_fastapi_server");
        return {IntegrityStatus::skipped, {}};
    }
    trace.step("fastapi_thread: integrity_check_start");

    const std::vector<fs::path> manifests = integrity_manifest_places(app);
    const std::optional<fs::path> manifest = first_existing(manifests);
    // Once an executable has been found, a missing manifest is a failure, not a skip. The message
    // names both places by index, so it relies on the list holding at least two.
    if (!manifest) {
        return fail("[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    " +
                    path_to_utf8(manifests[0]) + "\n    " + path_to_utf8(manifests[1]) +
                    "\n  Réinstallez Zaltor.");
    }
    Result<std::string> expected = expected_digest(platform.files, *manifest);
    if (!expected) return fail(expected.error());

    std::error_code ec;
    std::uintmax_t size = fs::file_size(*executable, ec);
    // On error file_size returns the largest possible value, which would show as an absurd size.
    // The size only feeds the trace, so 0 will do and the check goes on.
    if (ec) size = 0;
    // The division drops the remainder: 52953088 bytes, or 50.5 times 1048576, is traced as 50 MB.
    trace.step("verify_backend_integrity: sha256_start size=" + std::to_string(size / 1048576) +
               " MB");

    const auto started = std::chrono::steady_clock::now();
    Result<std::string> computed = sha256_file(platform, *executable);
    if (!computed) return fail(computed.error());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    trace.timed("verify_backend_integrity: sha256_done", static_cast<std::uint64_t>(took.count()));

    // The strings are compared as they stand, so a difference in letter case alone is a mismatch.
    if (computed.value() != expected.value()) {
        return fail("[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " +
                    expected.value() + "\n  Calculé : " + computed.value());
    }
    platform.console.out("[Integrity] Backend vérifié : " + computed.value().substr(0, 16));
    return {IntegrityStatus::verified, {}};
}

}  // namespace zaltor
