// What every engine's window needs from the shell that owns it. ShellApp (platform/shell_app.h)
// gives all of it but the command thread; an engine's own host adds only what its windows
// alone use (its web context, its environment).
#pragma once

#include <functional>

#include "platform/shell.h"

namespace zaltor::shell {

class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual App& app() = 0;
    virtual const ShellParts& parts() const = 0;
    // UI thread: `window`'s native window has been destroyed; its label is free again.
    virtual void forget(const Window& window) = 0;
    // Any thread: runs `task` on the shell's command thread, after the tasks given before.
    virtual void run_command(std::function<void()> task) = 0;

  protected:
    WindowHost() = default;
    WindowHost(const WindowHost&) = default;
    WindowHost& operator=(const WindowHost&) = default;
};

}  // namespace zaltor::shell
