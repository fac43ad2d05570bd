// The windowing shell of Windows: Win32 windows with their menu bar, each showing its page in a
// WebView2 controller, and the UI thread's message loop.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/command_thread.h"
#include "platform/shell.h"
#include "platform/webview2/browser_window.h"
#include "platform/webview2/engine.h"
#include "platform/window/shell_app.h"
#include "platform/window/ui_thread.h"

namespace zaltor::platform::webview2 {

// The real engine: the loader's environment and ShellExecuteW. The user-data folder is
// <data_folder>\WebView2 (the configuration's edition folder), or, without one, the default
// below. Builds the shell on the calling thread (its UI thread), creates the main window, calls
// the set-up hook and runs the message loop; returns only on failure.
Status run_shell(shell::ShellParts parts);

// The shell on a given engine (tests pass a fake one). Created on the thread that becomes its
// UI thread; apartment-threaded COM must be initialised there.
class BrowserShell final : public shell::ShellApp, public WindowHost {
  public:
    BrowserShell(shell::ShellParts parts, Engine engine);
    ~BrowserShell() override;

    // Creates the main window, and runs the set-up hook once the environment exists: an
    // environment that cannot be created ends the message loop with the failure before anything
    // of the set-up has started (no backend).
    Status start();
    // Runs the message loop until WM_QUIT. A failure when the shell could not run (the
    // environment could not be created, which ends the loop).
    Status run_message_loop();

    // WindowHost
    const Engine& engine() const override { return engine_; }
    const shell::UiThread& ui_thread() const override { return ui_; }
    void with_environment(std::function<void(ICoreWebView2Environment*)> use) override;
    void run_command(std::function<void()> task) override { commands_.post(std::move(task)); }
    HWND window_hwnd(const std::string& label) override;
    void environment_lost(ICoreWebView2Environment* environment) override;
    bool running() const override { return running_; }

    // The window with this label, as the browser window it is.
    std::shared_ptr<BrowserWindow> browser_window(const std::string& label);

  private:
    // shell::ShellApp
    Result<shell::WindowHandle> build_window(const shell::WindowOptions& options) override;

    static LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    // The UI thread's primitives: a task posted to the dispatcher window.
    bool post(std::function<void()> task);
    // Handles one message; false on WM_QUIT (kept for the outer loop).
    bool dispatch_one();
    // Starts creating the environment; `created` is called with the outcome.
    void create_environment();
    void environment_created(HRESULT result, ICoreWebView2Environment* environment);
    // The start cannot go on: the message loop ends with `reason`.
    void fail(std::string reason);
    void run_setup();

    const Engine engine_;
    const DWORD ui_thread_;
    HWND dispatcher_ = nullptr;  // message-only window that runs posted tasks
    const shell::UiThread ui_;

    enum class EnvironmentState { none, creating, ready, failed };
    EnvironmentState environment_state_ = EnvironmentState::none;
    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<std::function<void(ICoreWebView2Environment*)>> waiting_for_environment_;
    std::optional<int> quit_code_;
    std::string failure_;
    bool running_ = false;        // the set-up hook has run
    bool retried_held_ = false;   // the one retry after a held user-data folder was made
    bool setup_waiting_ = false;  // start() is over, the set-up waits for the environment
    // The page's commands, off the UI thread.
    shell::CommandThread commands_;
};

// The WebView2 user-data folder: <LOCALAPPDATA>\<application id>\WebView2 (the known folder
// when the variable is not set), never beside the executable.
std::wstring user_data_folder(const std::string& application_id);

}  // namespace zaltor::platform::webview2
