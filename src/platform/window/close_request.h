// A window's close request to the shell, written once for every engine: the shell's handler
// hears close_requested with the way of the close, and a request raised while the handler
// runs (the handler closing the window itself, a second click) is left to the one being
// handled.
#pragma once

#include "platform/shell.h"
#include "platform/window/window_host.h"

namespace zaltor::shell {

class CloseRequest {
  public:
    // Whether the shell's close-request handler is running.
    bool handling() const { return handling_; }
    // UI thread: raises close_requested for `window` with `way` (nothing when the shell has no
    // handler). False, raising nothing, while one is being handled: that one decides, and the
    // caller leaves the window as it is.
    bool raise(WindowHost& host, Window& window, CloseWay way);

  private:
    bool handling_ = false;
};

}  // namespace zaltor::shell
