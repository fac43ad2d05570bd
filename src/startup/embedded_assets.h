// The embedded-asset origin: serves the compiled-in pages under the content-security policy.
#pragma once

#include <string>

#include "platform/shell.h"

namespace zaltor {

// Request path (e.g. "/splash_cavrel.html") in, response out. A path the origin does not
// hold gets index.html.
shell::AssetResponse serve_embedded_asset(const std::string& path);

}  // namespace zaltor
