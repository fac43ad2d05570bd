// What every engine's App shares, written once: the windows by label (a label is used by one
// open window at a time), the state registry, the process's life (relaunch, exit) taken from
// the parts' ProcessServices, and what its windows need of it (platform/window_host.h). An
// engine supplies its UI thread, its command thread and how it builds one window.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/state_registry.h"
#include "platform/window/ui_thread.h"
#include "platform/window/window_host.h"

namespace zaltor::shell {

class ShellApp : public App, public virtual WindowHost {
  public:
    // Any thread: checks the label, builds the window on the UI thread, and registers it once
    // built.
    Result<WindowHandle> create_window(const WindowOptions& options) final;
    WindowHandle get_window(const std::string& label) final;
    StateRegistry& state() final { return state_; }
    // Any thread (a command asks from the command thread, a window's close from the UI
    // thread): one at a time.
    Status relaunch_self() final;
    // Any thread: ends the process without running destructors, whatever another thread does.
    [[noreturn]] void exit(int code) final;

    // WindowHost
    App& app() final { return *this; }
    const ShellParts& parts() const final { return parts_; }
    void forget(const Window& window) final;

  protected:
    explicit ShellApp(ShellParts parts) : parts_(std::move(parts)) {}

    virtual const UiThread& ui_thread() const = 0;
    // UI thread: a new window of the engine for `options`, whose label is not empty and not in
    // use, built (its page starting to load), or the reason it could not be.
    virtual Result<WindowHandle> build_window(const WindowOptions& options) = 0;
    // The open windows when called.
    std::vector<WindowHandle> windows() const;

    const ShellParts parts_;

  private:
    StateRegistry state_;
    std::mutex relaunch_mutex_;
    mutable std::mutex mutex_;
    std::map<std::string, WindowHandle> windows_;
};

}  // namespace zaltor::shell
