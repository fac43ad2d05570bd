// What each POSIX system's own folder (linux/) supplies to the code all POSIX systems share,
// beyond the services of platform/os/os_services.h.
#pragma once

#include "platform/posix/layer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zaltor::platform::posix {

// The user's home folder: $HOME, else the account database's entry for this user (never a
// shared temporary folder); nothing when neither gives one.
std::optional<std::filesystem::path> home_folder();

// The arguments this process was started with, its program name first; empty when unknown.
std::vector<std::string> own_arguments();

// Whether the open file `fd` carries extended attributes (an access list is one), which a new
// file written to replace it would not have. True when it cannot be told.
bool has_extended_attributes(int fd);

}  // namespace zaltor::platform::posix
