// The page's alert, confirm and prompt (and the leave-page question) in the shell's own
// dialogs, titled with the application's display name rather than the engine's
// "JavaScript - <address>".
#pragma once

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/page/web_platform.h"

namespace zaltor::platform::gtk {

// Shows the script dialogs of `view` as modal dialogs over `parent`; `web` outlives the view.
// Nothing changes when it names no display name.
void show_script_dialogs(WebKitWebView* view, GtkWindow* parent,
                         const shell::WebPlatformConfig& web);

}  // namespace zaltor::platform::gtk
