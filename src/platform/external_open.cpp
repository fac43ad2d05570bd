#include "platform/external_open.h"

#include <regex>

namespace zaltor {

bool may_open_externally(const std::string& pattern, const std::string& url) {
    if (pattern.empty() || url.empty()) return false;
    try {
        return std::regex_search(url, std::regex(pattern));
    } catch (const std::regex_error&) {
        return false;
    }
}

}  // namespace zaltor
