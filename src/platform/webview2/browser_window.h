// One window of the WebView2 shell: a Win32 top-level window, with the application's menu bar
// when asked, whose client area is filled by a WebView2 controller. Private to the shell.
//
// The window rules (closed window, hand-off to the UI thread, waiting) are EngineWindow's; this
// class supplies the primitives. Every WebView2 call happens on the UI thread (WebView2 objects
// live in its single-threaded apartment). A web view is created asynchronously: what is asked of
// the page before it exists (navigation, scripts, events) waits in order and runs once it does.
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
#include "platform/bridge/bridge_endpoint.h"
#include "platform/shell.h"
#include "platform/webview2/com.h"
#include "platform/webview2/engine.h"
#include "platform/webview2/menu_keys.h"
#include "platform/webview2/page_navigation.h"
#include "platform/window/engine_window.h"

namespace zaltor::platform::webview2 {

class BrowserWindow;
class PageDownloads;

// What a window needs from its shell.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual shell::App& app() = 0;
    virtual const shell::ShellParts& parts() const = 0;
    virtual const Engine& engine() const = 0;
    // The shell's UI thread (its dispatcher window's).
    virtual const shell::UiThread& ui_thread() const = 0;
    // Calls `use` on the UI thread with the shell's environment once it exists (at once when
    // it does), or with nothing when it could not be created.
    virtual void with_environment(std::function<void(ICoreWebView2Environment*)> use) = 0;
    virtual void forget(const BrowserWindow& window) = 0;
    // Any thread: runs `task` on the shell's command thread, after the tasks given before.
    virtual void run_command(std::function<void()> task) = 0;
    // The window labelled `label`, or null.
    virtual HWND window_hwnd(const std::string& label) = 0;
};

class BrowserWindow final : public shell::EngineWindow {
  public:
    BrowserWindow(std::string label, WindowHost& host);
    ~BrowserWindow() override;

    // UI thread: creates the window and starts creating its web view.
    Status build(const shell::WindowOptions& options);

    HWND hwnd() const { return hwnd_; }
    HMENU menu_bar() const { return menu_; }
    HACCEL accelerators() const { return accelerators_; }
    // The command id of a menu command item, or 0.
    UINT command_id(const std::string& item_id) const;

  private:
    // The window rules' primitives (UI thread, window open).
    bool is_open() const override { return hwnd_ != nullptr; }
    Status show_now() override;
    Status close_now() override;
    Status set_focus_now() override;
    Status bring_to_front_now() override;
    Status set_title_now(const std::string& title) override;
    std::optional<shell::WindowPlace> place_now() override;
    void start_eval(const std::string& script, shell::Completion done) override;
    void eval_detached_now(const std::string& script) override;
    Status emit_now(const std::string& event, const std::string& payload) override;
    void start_ask(const shell::Question& question, Answer answered) override;

    std::shared_ptr<BrowserWindow> self() {
        return std::static_pointer_cast<BrowserWindow>(shared_from_this());
    }
    std::weak_ptr<BrowserWindow> weak_self() { return self(); }
    // Runs `op` with the web view, now or once it exists and its document scripts are in
    // place (nothing when it could not be created).
    void with_view(std::function<void(ICoreWebView2*)> op);

    void on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void attach_view();
    // The document scripts are registered: what waited for the view runs.
    void view_ready();
    void report_script_refused(HRESULT result) const;
    void fit_view();
    void size_changed(WPARAM kind);
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
    void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    // What the window's page may navigate to and offer (page_navigation.h), made once.
    std::shared_ptr<const PageRules> page_rules();
    void on_command(UINT id);
    std::shared_ptr<bridge::BridgeEndpoint> make_bridge();
    void on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    void send_edit_keys(shell::StandardEdit edit);
    void request_close();
    void on_destroyed();
    void focus_changed(bool focused);

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    WindowHost& host_;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::optional<MenuKeys> menu_keys_;  // with a menu bar
    std::vector<std::string> command_ids_;
    bool closing_ = false;         // the close-request handler is running
    bool open_maximized_ = false;  // its remembered place is maximised, until first shown
    bool minimized_ = false;       // the web view is hidden with the minimised window

    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    bool view_ready_ = false;  // the view exists and its document scripts are registered
    bool view_failed_ = false;
    std::deque<std::function<void(ICoreWebView2*)>> until_view_;
    std::vector<std::shared_ptr<shell::Completion>> pending_evals_;
    // The open question dialog's answer; called with a failure when the window goes first.
    std::shared_ptr<Answer> pending_answer_;

    // The page bridge of this window's documents.
    std::shared_ptr<bridge::BridgeEndpoint> bridge_;
    // The downloads of its page (page_downloads.h); none where the runtime cannot tell them.
    std::shared_ptr<PageDownloads> downloads_;
    std::shared_ptr<const PageRules> page_rules_;
};

}  // namespace zaltor::platform::webview2
