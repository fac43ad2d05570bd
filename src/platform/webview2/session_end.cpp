#include "platform/webview2/session_end.h"

#include <string>

namespace zaltor::platform::webview2 {

SessionEndGuard::SessionEndGuard(std::chrono::milliseconds limit, std::function<void(int)> exit,
                                 std::function<void(std::string_view)> line)
    : watcher_([this, limit, exit = std::move(exit), line = std::move(line)] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, limit, [this] { return stopped_; })) return;
          lock.unlock();
          if (line) {
              line("[App] Fin de session : l'arrêt n'a pas fini en " +
                   std::to_string(limit.count()) + " ms, le processus se termine");
          }
          if (exit) exit(0);
      }) {}

SessionEndGuard::~SessionEndGuard() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

}  // namespace zaltor::platform::webview2
