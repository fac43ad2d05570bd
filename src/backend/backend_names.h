// The backend's two file names, formed from its base name B: the target name
// B + "-" + target triple, and the plain name B, each as the platform names executables.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zaltor {

struct BackendNames {
    std::string target;
    std::string plain;
};

BackendNames backend_names(const platform::Platform& platform, const std::string& base_name);

}  // namespace zaltor
