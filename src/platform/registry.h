// The per-user registry (HKEY_CURRENT_USER on Windows; a file-backed store elsewhere).
//
// Keys are paths with backslashes, e.g. "Software\\Zaltor". Values are typed; only the text
// types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) can be read as text, an expandable value as
// stored. Any other type, or any failure, reads as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zaltor::platform {

class RegistryKeyReader {
  public:
    virtual ~RegistryKeyReader() = default;
    // The value as text when it exists and has a text type.
    virtual std::optional<std::string> read_text(std::string_view value_name) const = 0;
};

}  // namespace zaltor::platform
