// The embedded-asset origin: a custom URI scheme served by the shell's asset provider.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include "platform/shell.h"

namespace zaltor::platform::gtk {

// Registers `config.asset_scheme` on `context` (once, before any web view exists) as a secure,
// CORS-enabled scheme answered by `config.assets`. Only the host "localhost" is served.
void register_asset_scheme(WebKitWebContext* context, const shell::ShellConfig& config);

}  // namespace zaltor::platform::gtk
