#include "startup/context.h"

namespace zaltor {

Context resolve_context(const platform::Platform& platform) {
    std::optional<std::filesystem::path> exe_dir;
    if (auto exe = platform.executable_path(); exe && exe->has_parent_path()) {
        exe_dir = exe->parent_path();
    }
    EditionManifest edition = load_edition(platform.files, exe_dir);
    return Context{platform, std::move(edition), std::move(exe_dir), BackendAddress{}};
}

}  // namespace zaltor
