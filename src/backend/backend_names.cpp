/*
 * Base name "b" and triple "t" give "b-t" and "b", each passed through executable_name.
 */
#include "backend/backend_names.h"

namespace zaltor {

BackendNames backend_names(const platform::Platform& platform, const std::string& base_name) {
    return {platform.executable_name(base_name + "-" + platform.target_triple),
            platform.executable_name(base_name)};
}

}  // namespace zaltor
