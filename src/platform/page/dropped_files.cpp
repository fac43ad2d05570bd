#include "platform/page/dropped_files.h"

#include <nlohmann/json.hpp>

#include "platform/util/utf8_path.h"

namespace zaltor::shell {

std::string dropped_files_payload(const std::vector<std::string>& paths) {
    nlohmann::json array = nlohmann::json::array();
    for (const std::string& path : paths) {
        if (!path.empty() && path_from_utf8(path).is_absolute()) array.push_back(path);
    }
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zaltor::shell
