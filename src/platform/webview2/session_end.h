// Windows gives a process about 5 seconds after WM_ENDSESSION (log-off, shut-down) before it
// ends it, or asks the user to. The stop the termination handler runs is bounded (the backend's
// shutdown request, the pause, its termination), but the sweep after it or a slot held by the
// supervisor may still take longer: this guard ends the process itself when the stop has not
// by the limit, so that it never reaches Windows' own (the kill-on-close job ends the backend's
// tree with it).
#pragma once

#include "platform/webview2/layer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace zaltor::platform::webview2 {

class SessionEndGuard {
  public:
    // `exit` ends the process (with 0); `line` says why first.
    SessionEndGuard(std::chrono::milliseconds limit, std::function<void(int)> exit,
                    std::function<void(std::string_view)> line);
    // The stop returned first: nothing happens.
    ~SessionEndGuard();
    SessionEndGuard(const SessionEndGuard&) = delete;
    SessionEndGuard& operator=(const SessionEndGuard&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::thread watcher_;
};

}  // namespace zaltor::platform::webview2
