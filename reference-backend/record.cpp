#include "record.h"

#include <fstream>

namespace zaltor::refbackend {

void Record::write(const nlohmann::json& entry) {
    if (!enabled()) return;
    std::lock_guard lock(mutex_);
    std::ofstream out(path_, std::ios::app | std::ios::binary);
    out << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out.flush();
}

}  // namespace zaltor::refbackend
