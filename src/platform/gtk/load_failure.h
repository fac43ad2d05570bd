// A front end that does not load is explained: when the front end's top-level document is
// answered with an error status, or its load fails, the window shows the shell's page for it
// instead of the backend's raw answer or the engine's own error page.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell.h"

namespace zaltor::platform::gtk {

// Watches the loads of `view`, shown in window `label`; `config` outlives the view. Nothing
// changes when the configuration gives no page.
void explain_load_failures(WebKitWebView* view, const shell::ShellConfig& config,
                           std::string label);

}  // namespace zaltor::platform::gtk
