/*
 * Cuts an address into scheme and host by position, without decoding or full validation. Without a
 * well-formed scheme both fields stay empty; without "//" after it only the scheme is filled.
 */
#include "platform/webview2/url_origin.h"

#include <cctype>

namespace zaltor::platform::webview2 {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower is undefined for negative char values, which UTF-8 bytes can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool scheme_char(char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

}  // namespace

UrlOrigin origin_of(std::string_view url) {
    UrlOrigin origin;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return origin;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!scheme_char(url[i], i == 0)) return origin;
    }
    origin.scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return origin;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        // Handled before the port is cut, because an IPv6 host contains colons: "[::1]:8080" gives
        // "[::1]". Without a closing bracket the whole remainder is kept.
        const auto close = authority.find(']');
        origin.host = lower(
            authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
        return origin;
    }
    origin.host = lower(authority.substr(0, authority.find(':')));
    return origin;
}

}  // namespace zaltor::platform::webview2
