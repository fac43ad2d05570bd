#include "backend/backend_names.h"

#include "platform/env.h"

namespace zaltor {

BackendNames backend_names(const std::string& base_name) {
    return {base_name + "-" + platform::target_triple(), base_name};
}

}  // namespace zaltor
