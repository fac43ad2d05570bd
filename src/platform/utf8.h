// UTF-8 validation (well-formed sequences only: no overlongs, surrogates or values past
// U+10FFFF).
#pragma once

#include <string_view>

namespace zaltor {

bool is_valid_utf8(std::string_view text);

}  // namespace zaltor
