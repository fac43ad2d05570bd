// The backend's two file names, formed from its base name B: the target name
// B + "-" + target triple, and the plain name B.
#pragma once

#include <string>

namespace zaltor {

struct BackendNames {
    std::string target;
    std::string plain;
};

BackendNames backend_names(const std::string& base_name);

}  // namespace zaltor
