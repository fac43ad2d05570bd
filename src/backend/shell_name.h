// The name a user knows another running shell by, for the texts that say it holds the port.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/process.h"

namespace zaltor {

// The display name of the edition of the shell that started `backend`: the catalogue's name of
// the edition its mark carries (the id itself for an edition the catalogue does not know), else
// the display name in the edition manifest of the installation its executable lies in (the
// fallback edition's when that manifest is unusable), else its image name.
std::string shell_display_name(const platform::Files& files, const platform::ProcessEntry& backend);

}  // namespace zaltor
