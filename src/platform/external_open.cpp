#include "platform/external_open.h"

#include "platform/linear_pattern.h"

namespace zaltor {

bool may_open_externally(const std::string& pattern, const std::string& url) {
    if (pattern.empty() || url.empty()) return false;
    // The address comes from a page: it is matched in one pass, whatever its length.
    const std::optional<LinearPattern> rule = LinearPattern::compile(pattern);
    return rule && rule->search(url);
}

}  // namespace zaltor
