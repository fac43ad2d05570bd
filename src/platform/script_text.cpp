#include "platform/script_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zaltor {

namespace {

struct Decoded {
    std::uint32_t code_point;
    std::size_t length;
};

// The well-formed UTF-8 sequence starting at `at`, or nothing for an ill-formed byte.
std::optional<Decoded> decode_at(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + length > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[at + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

void append_unicode_escape(std::string& out, std::uint32_t cp) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

}  // namespace

std::string script_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = decode_at(text, i);
        if (!decoded) {
            append_unicode_escape(out, 0xFFFD);
            ++i;
            continue;
        }
        const std::uint32_t cp = decoded->code_point;
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F || cp == '<' || cp == '>' || cp == 0x2028 ||
                    cp == 0x2029) {
                    append_unicode_escape(out, cp);
                } else {
                    out.append(text.substr(i, decoded->length));
                }
        }
        i += decoded->length;
    }
    out += '"';
    return out;
}

}  // namespace zaltor
