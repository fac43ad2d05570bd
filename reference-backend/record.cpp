/*
 * Stamps an entry with the process id and appends it under a lock, so that lines from several
 * threads do not mix.
 */
#include "record.h"

#include <unistd.h>

#include <fstream>

namespace zaltor::refbackend {

void Record::write(const nlohmann::json& entry) {
    if (!enabled()) return;
    nlohmann::json line = entry;
    line["pid"] = ::getpid();
    std::lock_guard lock(mutex_);
    std::ofstream out(path_, std::ios::app | std::ios::binary);
    // Invalid UTF-8, which a header may hold, is replaced here instead of making dump() throw.
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out.flush();
}

}  // namespace zaltor::refbackend
