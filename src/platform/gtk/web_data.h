// The web context of every window: the pages' web data in the application's own folders,
// cookies kept across runs.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include "platform/page/web_platform.h"

namespace zaltor::platform::gtk {

// A context whose local storage, IndexedDB and other web data live in `web.data_dir`, its
// cache in `web.cache_dir`, and its cookies in a database in the data folder; the engine's
// default context when no data folder is given.
WebKitWebContext* make_web_context(const shell::WebPlatformConfig& web);

}  // namespace zaltor::platform::gtk
