// What every engine's App shares: its parts, the state registry, and the process's life
// (relaunch, exit) taken from the parts' ProcessServices, never re-implemented by an engine.
#pragma once

#include <mutex>

#include "platform/shell.h"
#include "platform/state_registry.h"

namespace zaltor::shell {

class ShellApp : public App {
  public:
    explicit ShellApp(ShellParts parts) : parts_(std::move(parts)) {}

    StateRegistry& state() final { return state_; }
    // Any thread (a command asks from the command thread, a window's close from the UI
    // thread): one at a time.
    Status relaunch_self() final;
    // Any thread: ends the process without running destructors, whatever another thread does.
    [[noreturn]] void exit(int code) final;

  protected:
    const ShellParts parts_;

  private:
    StateRegistry state_;
    std::mutex relaunch_mutex_;
};

}  // namespace zaltor::shell
