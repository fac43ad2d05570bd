/*
 * Gathers the start-up services into one value; the executable's folder is worked out first
 * because the edition is loaded from it, and stays empty when the path is unknown.
 */
#include "startup/context.h"

namespace zaltor {

BackendServices resolve_services(const platform::Platform& platform, TraceSink& trace) {
    std::optional<std::filesystem::path> exe_dir;
    if (auto exe = platform.executable_path(); exe && exe->has_parent_path()) {
        exe_dir = exe->parent_path();
    }
    EditionManifest edition = load_edition(platform.files, platform.console, exe_dir);
    return BackendServices{platform, trace, std::move(edition), std::move(exe_dir),
                           BackendAddress{}};
}

}  // namespace zaltor
