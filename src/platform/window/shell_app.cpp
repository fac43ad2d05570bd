#include "platform/window/shell_app.h"

#include <cstdlib>

namespace zaltor::shell {

Result<WindowHandle> ShellApp::create_window(const WindowOptions& options) {
    using R = Result<WindowHandle>;
    WindowHandle created;
    const Status made = ui_thread()
                            .invoke([&]() -> Status {
                                if (options.label.empty()) {
                                    return Status::failure("a window needs a label");
                                }
                                if (get_window(options.label)) {
                                    return Status::failure("a window labelled " + options.label +
                                                           " already exists");
                                }
                                // Built before it can be looked up, outside the lock: building
                                // may ask the shell for its other windows.
                                R built = build_window(options);
                                if (!built) return Status::failure(built.error());
                                created = built.value();
                                std::lock_guard lock(mutex_);
                                windows_[options.label] = created;
                                return Status::success();
                            })
                            .value_or(Status::failure("the event loop has ended"));
    if (!made) return R::failure(made.error());
    return R::success(created);
}

WindowHandle ShellApp::get_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void ShellApp::forget(const Window& window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.label());
    if (it != windows_.end() && it->second.get() == &window) windows_.erase(it);
}

std::vector<WindowHandle> ShellApp::windows() const {
    std::lock_guard lock(mutex_);
    std::vector<WindowHandle> open;
    for (const auto& [label, window] : windows_) open.push_back(window);
    return open;
}

Status ShellApp::relaunch_self() {
    if (!parts_.process.relaunch) return Status::failure("this shell cannot relaunch");
    std::lock_guard lock(relaunch_mutex_);
    return parts_.process.relaunch();
}

void ShellApp::exit(int code) {
    if (parts_.process.exit) parts_.process.exit(code);
    std::_Exit(code);  // not reached with the platform's exit
}

}  // namespace zaltor::shell
