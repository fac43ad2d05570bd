// One window of the WebView2 shell: a Win32 top-level window, with the application's menu bar
// when asked, whose client area is filled by a WebView2 controller. Private to the shell.
//
// Every WebView2 call happens on the UI thread (WebView2 objects live in its single-threaded
// apartment); operations asked from other threads are posted there, and the caller waits for
// their outcome. A web view is created asynchronously: what is asked of the page before it
// exists (navigation, scripts, events) waits in order and runs once it does.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/bridge_endpoint.h"
#include "platform/shell.h"
#include "platform/webview2/com.h"
#include "platform/webview2/engine.h"

namespace zaltor::platform::webview2 {

class BrowserWindow;

// What a window needs from its shell.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual shell::App& app() = 0;
    virtual const shell::ShellParts& parts() const = 0;
    virtual const Engine& engine() const = 0;
    // Calls `use` on the UI thread with the shell's environment once it exists (at once when
    // it does), or with nothing when it could not be created.
    virtual void with_environment(std::function<void(ICoreWebView2Environment*)> use) = 0;
    // Runs `task` on the UI thread and waits for it (inline there); false when the UI thread
    // no longer takes tasks.
    virtual bool run_on_ui(const std::function<void()>& task) = 0;
    // Runs `task` on the UI thread later, without waiting.
    virtual bool post_to_ui(std::function<void()> task) = 0;
    virtual bool on_ui_thread() const = 0;
    // Handles messages until `done` is true (the UI thread waiting for a callback).
    virtual void pump_until(const std::function<bool()>& done) = 0;
    virtual void forget(const BrowserWindow& window) = 0;
    // Any thread: runs `task` on the shell's command thread, after the tasks given before.
    virtual void run_command(std::function<void()> task) = 0;
};

class BrowserWindow final : public shell::Window,
                            public std::enable_shared_from_this<BrowserWindow> {
  public:
    BrowserWindow(std::string label, WindowHost& host);
    ~BrowserWindow() override;

    // UI thread: creates the window and starts creating its web view.
    Status build(const shell::WindowOptions& options);

    const std::string& label() const override { return label_; }
    Status show() override;
    Status close() override;
    Status set_focus() override;
    Status bring_to_front() override;
    Status set_title(const std::string& title) override;
    Status eval(const std::string& script) override;
    void eval_detached(const std::string& script) override;
    Status emit(const std::string& event, const std::string& payload) override;
    std::optional<shell::WindowPlace> place() override;

    HWND hwnd() const { return hwnd_; }
    HMENU menu_bar() const { return menu_; }
    HACCEL accelerators() const { return accelerators_; }
    // The command id of a menu command item, or 0.
    UINT command_id(const std::string& item_id) const;

  private:
    // The operations' work on the UI thread, while the window is open.
    Status run(const std::function<Status()>& work);
    Status closed_error() const;
    // Runs `op` with the web view, now or once it exists.
    void with_view(std::function<void(ICoreWebView2*)> op);
    void start_eval(const std::string& script, std::function<void(Status)> done);

    void on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void attach_view();
    void fit_view();
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
    void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    void on_command(UINT id);
    std::shared_ptr<bridge::BridgeEndpoint> make_bridge();
    void request_close();
    void on_destroyed();
    void focus_changed(bool focused);

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    const std::string label_;
    WindowHost& host_;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::vector<std::string> command_ids_;
    bool closing_ = false;  // the close-request handler is running

    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    bool view_failed_ = false;
    std::deque<std::function<void(ICoreWebView2*)>> until_view_;
    std::vector<std::shared_ptr<std::function<void(Status)>>> pending_evals_;

    // The page bridge of this window's documents.
    std::shared_ptr<bridge::BridgeEndpoint> bridge_;
};

}  // namespace zaltor::platform::webview2
