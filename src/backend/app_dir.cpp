/*
 * Cuts the executable's path down to its folder: "/opt/z/app" gives "/opt/z", a bare "app" gives
 * ".".
 */
#include "backend/app_dir.h"

#include "platform/env.h"

namespace zaltor {

std::filesystem::path app_dir() {
    const auto exe = platform::executable_path();
    if (!exe || !exe->has_parent_path() || exe->parent_path().empty()) return ".";
    return exe->parent_path();
}

}  // namespace zaltor
