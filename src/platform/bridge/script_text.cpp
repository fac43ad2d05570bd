#include "platform/bridge/script_text.h"

#include <cstddef>
#include <cstdint>

#include "platform/util/utf8.h"

namespace zaltor {

namespace {

void append_unicode_escape(std::string& out, std::uint32_t cp) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
}

}  // namespace

const char* short_escape(std::uint32_t c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

std::string script_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = decode_utf8_at(text, i);
        if (!decoded) {
            append_unicode_escape(out, 0xFFFD);
            // Moves one byte only, so a well-formed character right after a bad byte is kept.
            ++i;
            continue;
        }
        const std::uint32_t cp = decoded->code_point;
        if (const char* escape = short_escape(cp)) {
            out += escape;
        } else if (cp < 0x20 || cp == 0x7F || cp == '<' || cp == '>' || cp == 0x2028 ||
                   cp == 0x2029) {
            append_unicode_escape(out, cp);
        } else {
            out.append(text.substr(i, decoded->length));
        }
        i += decoded->length;
    }
    out += '"';
    return out;
}

}  // namespace zaltor
