// The folder holding the running executable: the base of every search for shipped files.
#pragma once

#include <filesystem>

namespace zaltor {

// "." when the executable's path cannot be determined or has no parent folder.
std::filesystem::path app_dir();

}  // namespace zaltor
