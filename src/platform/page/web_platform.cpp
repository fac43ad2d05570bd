#include "platform/page/web_platform.h"

#include <algorithm>
#include <cctype>

namespace zaltor::shell {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string script_dialog_text(const WebPlatformConfig& web, bool leave_question,
                               std::string_view message) {
    if (leave_question && message.empty()) return web.leave_message;
    return std::string(message);
}

std::string origin_of(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = url.substr(colon + 3);
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    // user@host is refused outright: "http://localhost:8001@elsewhere/" is elsewhere.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
    std::string_view host = authority;
    std::string_view port;
    if (const std::size_t at = authority.rfind(':');
        at != std::string_view::npos && authority.find(']', at) == std::string_view::npos) {
        host = authority.substr(0, at);
        port = authority.substr(at + 1);
        if (!port.empty() && !all_digits(port)) return {};
    }
    if (host.empty()) return {};
    port.remove_prefix(std::min(port.find_first_not_of('0'), port.size()));
    const bool default_port =
        port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    std::string origin = scheme + "://" + lower(host);
    if (!default_port) origin += ":" + std::string(port);
    return origin;
}

bool is_front_end_document(const WebPlatformConfig& web, std::string_view command_label,
                           std::string_view window_label, std::string_view url) {
    if (window_label != command_label || web.front_end_origin.empty()) return false;
    const std::string origin = origin_of(url);
    return !origin.empty() && origin == origin_of(web.front_end_origin);
}

}  // namespace zaltor::shell
