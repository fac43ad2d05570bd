#include "backend/integrity.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "backend/backend_names.h"
#include "backend/sha256_file.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/result.h"
#include "platform/utf8.h"
#include "platform/utf8_path.h"
#include "startup/boot_trace.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> first_existing(const std::vector<fs::path>& places) {
    for (const fs::path& p : places) {
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
    }
    return std::nullopt;
}

Result<std::string> read_utf8_text(const fs::path& path) {
    using R = Result<std::string>;
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return R::failure(platform::system_error_text(errno != 0 ? errno : EIO));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return R::failure(platform::system_error_text(errno != 0 ? errno : EIO));
    if (!is_valid_utf8(text)) return R::failure("stream did not contain valid UTF-8");
    return R::success(std::move(text));
}

IntegrityResult fail(std::string message) {
    return {IntegrityStatus::failed, std::move(message)};
}

// The expected digest from the manifest's text, or the failure message.
Result<std::string> expected_digest(const fs::path& manifest) {
    using R = Result<std::string>;
    Result<std::string> text = read_utf8_text(manifest);
    if (!text) return R::failure("[Integrity] Lecture manifest : " + text.error());
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.value());
    } catch (const nlohmann::json::exception& e) {
        return R::failure(std::string("[Integrity] Manifest JSON invalide : ") + e.what());
    }
    if (!doc.is_object()) return R::failure("[Integrity] Champ sha256 absent");
    const auto it = doc.find("sha256");
    if (it == doc.end() || !it->is_string()) return R::failure("[Integrity] Champ sha256 absent");
    return R::success(it->get<std::string>());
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

IntegrityResult verify_backend_integrity(const platform::Platform& platform, const fs::path& app,
                                         const std::string& base_name) {
    const std::optional<fs::path> executable =
        first_existing(integrity_executable_places(platform, app, base_name));
    if (!executable) {
        boot_trace("fastapi_thread: integrity_skipped_binary_not_found");
        console::err(
            "[Integrity] Binaire non trouvé pour vérification — délégué à start_fastapi_server");
        return {IntegrityStatus::skipped, {}};
    }
    boot_trace("fastapi_thread: integrity_check_start");

    const std::vector<fs::path> manifests = integrity_manifest_places(app);
    const std::optional<fs::path> manifest = first_existing(manifests);
    if (!manifest) {
        return fail("[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    " +
                    path_to_utf8(manifests[0]) + "\n    " + path_to_utf8(manifests[1]) +
                    "\n  Réinstallez Zaltor.");
    }
    Result<std::string> expected = expected_digest(*manifest);
    if (!expected) return fail(expected.error());

    std::error_code ec;
    std::uintmax_t size = fs::file_size(*executable, ec);
    if (ec) size = 0;
    boot_trace("verify_backend_integrity: sha256_start size=" + std::to_string(size / 1048576) +
               " MB");

    const auto started = std::chrono::steady_clock::now();
    Result<std::string> computed = sha256_file(platform, *executable);
    if (!computed) return fail(computed.error());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    boot_trace_timed("verify_backend_integrity: sha256_done",
                     static_cast<std::uint64_t>(took.count()));

    if (computed.value() != expected.value()) {
        return fail("[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " +
                    expected.value() + "\n  Calculé : " + computed.value());
    }
    console::out("[Integrity] Backend vérifié : " + computed.value().substr(0, 16));
    return {IntegrityStatus::verified, {}};
}

}  // namespace zaltor
