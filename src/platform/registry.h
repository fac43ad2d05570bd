// The per-user registry (HKEY_CURRENT_USER on Windows; a file-backed store elsewhere).
//
// Keys are paths with backslashes, e.g. "Software\\Zaltor". Values are typed; only the text
// types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) can be read as text, an expandable value as
// stored. Any other type, or any failure, reads as absent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zaltor::platform {

class RegistryKeyReader {
  public:
    virtual ~RegistryKeyReader() = default;
    // The value as text when it exists and has a text type.
    virtual std::optional<std::string> read_text(std::string_view value_name) const = 0;
};

// Opens the key for reading; nothing when the key does not exist or cannot be opened.
std::unique_ptr<RegistryKeyReader> open_user_key_for_read(std::string_view key_path);

// Opens or creates the key (and missing parents) and sets a REG_SZ value.
Status write_user_text(std::string_view key_path, std::string_view value_name,
                       std::string_view value);

}  // namespace zaltor::platform
