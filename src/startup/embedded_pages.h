// The pages compiled into the executable, as the page generator (tools/) emits them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zaltor {

struct EmbeddedPage {
    // Path at the root of the embedded-asset origin, without the leading slash ("index.html").
    std::string_view name;
    // The page compressed with zlib, and its size once inflated.
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;
    // Standard Base64 of the SHA-256 digest of the page's one inline script; empty when the
    // page has no script.
    std::string_view script_sha256;
    // Byte offset in the inflated page just after "<style", where the per-load nonce attribute
    // goes; no_style when the page has no style element.
    std::size_t style_nonce_offset = no_style;

    static constexpr std::size_t no_style = static_cast<std::size_t>(-1);
};

// Every embedded page, in a fixed order (defined by the generated source of zaltor_pages).
std::span<const EmbeddedPage> embedded_pages();

}  // namespace zaltor
