#include "platform/page/external_open.h"

namespace zaltor {

namespace {

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool admitted(std::string_view url) {
    for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        if (!url.starts_with(scheme)) continue;
        const std::string_view rest = url.substr(scheme.size());
        return rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n' && rest[1] != '\r';
    }
    return false;
}

}  // namespace

bool may_open_externally(std::string_view pattern, std::string_view url) {
    return pattern == external_open_rule && admitted(url);
}

}  // namespace zaltor
