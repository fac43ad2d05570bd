/*
 * Serves the HTML pages compiled into the program, each with its own Content-Security-Policy
 * header. A request path is matched to a page, with index.html as the answer to an unknown one,
 * and the page is inflated from its zlib data. If the page has a style position, a fresh nonce is
 * written there and repeated in the header. The two must be equal, or the browser engine refuses
 * the style.
 */
#include "startup/embedded_assets.h"

#include <zlib.h>

#include <array>
#include <cstdint>

#include "startup/embedded_pages.h"

namespace zaltor {

namespace {

// Adds `source` at the end of `directive`'s source list in `policy`.
void add_source(std::string& policy, std::string_view directive, std::string_view source) {
    std::size_t start = 0;
    while (start < policy.size()) {
        while (start < policy.size() && policy[start] == ' ') ++start;
        std::size_t end = policy.find(';', start);
        if (end == std::string::npos) end = policy.size();
        const std::string_view current(policy.data() + start, end - start);
        // The name must be followed by a space or the end of the directive, so that `script-src`
        // does not match `script-src-elem`.
        if (current.starts_with(directive) &&
            (current.size() == directive.size() || current[directive.size()] == ' ')) {
            // `end` is the index of the `;` or the policy's length, so `style-src 'self';` becomes
            // `style-src 'self' 'nonce-x';`. The insertion may move the text that `current` views,
            // so the function returns without reading it again.
            policy.insert(end, " " + std::string(source));
            return;
        }
        start = end + 1;
    }
}

// 144 bits from the OS random source: 24 Base64 characters, no padding.
std::string new_nonce(const platform::Platform& platform) {
    std::array<std::uint8_t, 18> bytes{};
    platform.random_bytes(bytes);
    return platform.base64(bytes);
}

const EmbeddedPage* find_page(std::string_view name) {
    for (const EmbeddedPage& page : embedded_pages()) {
        if (page.name == name) return &page;
    }
    return nullptr;
}

// The page a request path names: "/" followed by an embedded page's name, byte for byte.
// Anything else, a query or a fragment included, is not a page of the origin.
const EmbeddedPage& page_for(std::string_view path) {
    const EmbeddedPage* page = nullptr;
    if (path.starts_with('/')) page = find_page(path.substr(1));
    // index.html must be among the embedded pages, because the result is dereferenced below.
    if (page == nullptr) page = find_page("index.html");
    return *page;
}

bool inflate_page(const EmbeddedPage& page, std::string& html) {
    html.assign(page.size, '\0');
    uLongf size = static_cast<uLongf>(page.size);
    const int rc = uncompress(reinterpret_cast<Bytef*>(html.data()), &size, page.compressed.data(),
                              static_cast<uLong>(page.compressed.size()));
    // page.size must be the exact inflated length: longer data makes uncompress fail, and shorter
    // data is caught by comparing the sizes.
    return rc == Z_OK && size == page.size;
}

}  // namespace

std::string content_security_policy(const BackendAddress& backend) {
    const std::string host_port = backend.local_host + ":" + std::to_string(backend.port);
    const std::string http = "http://" + host_port;
    return "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
           "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: " +
           http + "; connect-src 'self' " + http + " ws://" + host_port + "; font-src 'self' data:";
}

std::string page_security_policy(std::string_view script_sha256, std::string_view style_nonce) {
    std::string policy = content_security_policy(BackendAddress{});
    // Once a source list holds a hash or a nonce, browsers that support them ignore its
    // 'unsafe-inline'. An empty value adds nothing and leaves 'unsafe-inline' in force.
    if (!script_sha256.empty())
        add_source(policy, "script-src", "'sha256-" + std::string(script_sha256) + "'");
    if (!style_nonce.empty())
        add_source(policy, "style-src", "'nonce-" + std::string(style_nonce) + "'");
    return policy;
}

shell::AssetResponse serve_embedded_asset(const platform::Platform& platform,
                                          const std::string& path) {
    const EmbeddedPage& page = page_for(path);
    shell::AssetResponse response;
    response.mime_type = "text/html";
    if (!inflate_page(page, response.body)) {
        response.status = 500;
        // A failed inflation leaves zeros or part of the page in the body, which must not go out
        // with the 500.
        response.body.clear();
        return response;
    }
    std::string nonce;
    if (page.style_nonce_offset != EmbeddedPage::no_style) {
        nonce = new_nonce(platform);
        // The offset counts into the uncompressed page, so the insertion has to follow the
        // inflation.
        response.body.insert(page.style_nonce_offset, " nonce=\"" + nonce + "\"");
    }
    response.headers.emplace_back("Content-Security-Policy",
                                  page_security_policy(page.script_sha256, nonce));
    return response;
}

}  // namespace zaltor
