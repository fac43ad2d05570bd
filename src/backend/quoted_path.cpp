/*
 * Builds a double-quoted, printable form of a text by walking it from left to right. Each step
 * tries the short escapes, then the control bytes, then asks utf8_sequence_length whether a whole
 * character starts there. Every branch advances the index by exactly the bytes it consumed, so
 * malformed input is shown byte by byte instead of being dropped.
 */
#include "backend/quoted_path.h"

#include <cstdio>

#include "platform/util/utf8.h"
#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when the byte there does
// not start one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    if (lead < 0x80) return 1;
    // The lead byte gives only the length. 80 to C1 and F5 to FF cannot start a well-formed
    // sequence, so they return 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        len = 4;
    else
        return 0;
    // A sequence cut off by the end of the text counts as malformed.
    if (i + len > text.size()) return 0;
    return is_valid_utf8(text.substr(i, len)) ? len : 0;
}

std::string hex_escape(const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\0':
                out += "\\0";
                ++i;
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += hex_escape("\\u{%x}", byte);
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence_length(text, i);
        // Only one byte is skipped, so a valid character right after a bad byte survives: C3 28
        // gives \xC3 and then "(".
        if (len == 0) {
            out += hex_escape("\\x%02X", byte);
            ++i;
            continue;
        }
        if (len == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += hex_escape("\\u{%x}", static_cast<unsigned char>(text[i + 1]));  // C1 control
            i += len;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    out += '"';
    return out;
}

std::string quoted_path(const std::filesystem::path& path) {
    return quoted_text(path_to_utf8(path));
}

}  // namespace zaltor
