// UTF-8 validation and decoding (well-formed sequences only: no overlongs, surrogates or
// values past U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zaltor {

struct Utf8Sequence {
    std::uint32_t code_point;
    std::size_t length;
};

// The well-formed sequence starting at byte `at` of `text` (at < size), or nothing when the
// byte there does not start one.
std::optional<Utf8Sequence> decode_utf8_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The length of valid UTF-8 `text` once decoded to UTF-16, in code units: one per sequence,
// two for a four-byte sequence (a character beyond U+FFFF).
std::size_t utf16_length(std::string_view text);

}  // namespace zaltor
