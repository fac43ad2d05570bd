/*
 * Installs the reference backend with a matching manifest, locates and reads what a run leaves
 * behind, and starts the shell isolated in its own namespaces.
 */
#include "support/essential_install.h"

#include "backend/sha256_file.h"
#include "platform/platform.h"

namespace zaltor::e2e {

namespace fs = std::filesystem;

fs::path install_reference_backend(Installation& inst, const std::string& file_name) {
    const fs::path exe = inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, file_name);
    // Written after the copy because the digest is computed from the copied file itself.
    inst.add_file("backend.manifest.json",
                  R"({"sha256": ")" +
                      zaltor::sha256_file(zaltor::platform::os_platform(), exe).value() + R"("})");
    return exe;
}

fs::path essential_boot_log(const Installation& inst) {
    return inst.local_app_data() / "Zaltor Essential" / "logs" / "boot.log";
}

std::vector<nlohmann::json> json_lines(const fs::path& file) {
    std::vector<nlohmann::json> objects;
    for (const auto& line : lines_of(read_file(file))) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        // Parsing without exceptions marks a bad or blank line as discarded, so a half-written
        // last line does not fail the caller.
        if (!j.is_discarded()) objects.push_back(std::move(j));
    }
    return objects;
}

std::unique_ptr<ShellProcess> start_in_namespaces(const Installation& inst, const fs::path& init) {
    return ShellProcess::start_command(
        inst, "shell",
        {"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--net", "--fork",
         "--mount-proc", "--kill-child", "/bin/sh", init.string(), inst.exe().string()});
}

}  // namespace zaltor::e2e
