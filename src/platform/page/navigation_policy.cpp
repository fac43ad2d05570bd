#include "platform/page/navigation_policy.h"

#include <optional>
#include <string>

#include "platform/page/external_open.h"

namespace zaltor::shell {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool is_scheme_char(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of `url` in lower case; empty when it has none.
std::string scheme_of(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(url[i], i == 0)) return {};
    }
    return lowered(url.substr(0, colon));
}

struct Origin {
    std::string scheme;
    std::string host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

int default_port(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return -1;
}

// Scheme, host and port of an address with an authority ("scheme://[user@]host[:port]...");
// nothing for any other address or an unreadable port.
std::optional<Origin> origin_of(std::string_view url) {
    Origin origin{scheme_of(url), {}, -1};
    if (origin.scheme.empty()) return std::nullopt;
    std::string_view rest = url.substr(origin.scheme.size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        if (!after.empty()) port = after.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    origin.host = lowered(host);
    if (port.empty()) {
        origin.port = default_port(origin.scheme);
        return origin;
    }
    if (port.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    origin.port = value;
    return origin;
}

// The window whose top-level document is held to the front end: the main window, once a
// front end is named.
bool held_to_front_end(const ShellConfig& config, std::string_view window_label) {
    return !config.front_end_url.empty() && window_label == config.main_window.label;
}

bool on_own_origin(const ShellConfig& config, std::string_view url) {
    const std::optional<Origin> origin = origin_of(url);
    if (!origin) return false;
    if (origin->scheme == lowered(config.asset_scheme) && origin->host == "localhost") {
        return true;
    }
    const std::optional<Origin> front_end = origin_of(config.front_end_url);
    return front_end && *origin == *front_end;
}

bool admitted(const ShellConfig& config, std::string_view url) {
    return may_open_externally(config.external_open_pattern, url);
}

// Schemes whose documents carry their own content rather than an address's: they only ever
// make sense in a sub-frame of the front end.
bool is_frame_content_scheme(const std::string& scheme) {
    return scheme == "about" || scheme == "data" || scheme == "blob";
}

}  // namespace

bool may_show_top_level(const ShellConfig& config, std::string_view window_label,
                        std::string_view url) {
    return !held_to_front_end(config, window_label) || on_own_origin(config, url);
}

NavigationVerdict decide_navigation(const ShellConfig& config, const NavigationRequest& request) {
    using enum NavigationVerdict;
    if (request.new_window) return admitted(config, request.url) ? open_externally : refuse;
    if (may_show_top_level(config, request.window_label, request.url)) return allow;
    if (request.frame == NavigationFrame::sub_frame) return allow;

    // Followed outside: a link (the user's way of asking for an address), or a script's mail or
    // telephone address; never a redirect, a form or a script's web address.
    const std::string scheme = scheme_of(request.url);
    const bool web = scheme == "http" || scheme == "https";
    const bool asked = request.cause == NavigationCause::link ||
                       (request.cause == NavigationCause::script && !web);
    if (request.frame == NavigationFrame::unknown) {
        if (is_frame_content_scheme(scheme)) return allow;
        // A sub-frame's own load (a script cause) looks the same as the page's: it goes on, and
        // a top-level document it would make is refused by decide_document.
        if (web && request.cause != NavigationCause::link) return allow;
    }
    return asked && admitted(config, request.url) ? open_externally : refuse;
}

DocumentVerdict decide_document(const ShellConfig& config, const DocumentResponse& response) {
    using enum DocumentVerdict;
    if (!held_to_front_end(config, response.window_label)) return show;
    if (!on_own_origin(config, response.url)) return refuse;
    if (response.attachment) return download;
    const std::string mime = lowered(response.mime_type);
    if (mime == "text/html" || mime == "application/xhtml+xml") return show;
    return download;
}

}  // namespace zaltor::shell
