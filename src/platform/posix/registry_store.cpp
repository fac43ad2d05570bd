// Placeholder: replaced by the file-backed registry store.
#include "platform/registry.h"

namespace zaltor::platform {

std::unique_ptr<RegistryKeyReader> open_user_key_for_read(std::string_view) { return nullptr; }

Status write_user_text(std::string_view, std::string_view, std::string_view) {
    return Status::failure("registry store not available");
}

}  // namespace zaltor::platform
