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

#include <chrono>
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
#include "platform/webview2/load_failure.h"
#include "platform/webview2/menu_keys.h"
#include "platform/webview2/page_navigation.h"
#include "platform/webview2/zoom.h"
#include "platform/window/close_request.h"
#include "platform/window/engine_window.h"
#include "platform/window/window_host.h"
#include "platform/window/window_minimum.h"

namespace zaltor::platform::webview2 {

class BrowserWindow;
class PageDownloads;

// What a window needs from its shell, beside what every engine's window does.
class WindowHost : public virtual shell::WindowHost {
  public:
    virtual const Engine& engine() const = 0;
    // The shell's UI thread (its dispatcher window's).
    virtual const shell::UiThread& ui_thread() const = 0;
    // Calls `use` on the UI thread with the shell's environment once it exists (at once when
    // it does), or with nothing when it could not be created.
    virtual void with_environment(std::function<void(ICoreWebView2Environment*)> use) = 0;
    // The window labelled `label`, or null.
    virtual HWND window_hwnd(const std::string& label) = 0;
    // The environment's browser process has ended: the views it made are gone, and the next
    // with_environment creates a new environment; nothing when `environment` is no longer the
    // shell's.
    virtual void environment_lost(ICoreWebView2Environment* environment) = 0;
    // Whether the set-up hook has run (the shell's start is over).
    virtual bool running() const = 0;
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
    Status request_close_now(shell::CloseWay way) override;
    Status reload_now() override;

    std::shared_ptr<BrowserWindow> self() {
        return std::static_pointer_cast<BrowserWindow>(shared_from_this());
    }
    std::weak_ptr<BrowserWindow> weak_self() { return self(); }
    // Runs `op` with the web view, now or once it exists and its document scripts are in
    // place (nothing when it could not be created).
    void with_view(std::function<void(ICoreWebView2*)> op);

    // Asks the environment for this window's controller.
    void create_view();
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
    void close_by_user();

    // The page's process and the page's say in a close (page_process.cpp).
    void watch_page_process();
    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    // The page is gone (its process ended, or hung past the limit): what waits for it fails,
    // texts wait for the page loaded again, and the window-event handler hears page_gone.
    void page_gone();
    // The same, unless the page is gone already; posted once for reports of one end.
    void page_gone_once();
    // Whether the engine reports the page's process unresponsive now.
    bool page_hung() const;
    // The view is gone with the environment's browser process.
    void view_lost();
    // The view could not be made: once the shell runs, that is the page gone too.
    void view_not_made();
    // The top-level document's address, kept for a view made again.
    void note_source();
    // A navigation ended: true when it was the one that asks the page about a close.
    bool close_navigation_ended(ICoreWebView2NavigationCompletedEventArgs* args);
    void close_for(shell::CloseWay way);
    // Where a close the page is asked about navigates the view.
    std::wstring close_page() const;
    void keep_minimum(MINMAXINFO* limits) const;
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
    shell::CloseRequest close_request_;
    bool open_maximized_ = false;  // its remembered place is maximised, until first shown
    bool minimized_ = false;       // the web view is hidden with the minimised window
    shell::Size minimum_;          // logical pixels, of the frame (0: no limit)
    bool page_may_keep_ = false;   // the page's beforeunload answers a user's close

    ComPtr<ICoreWebView2Environment> environment_;  // the one the view comes from
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    bool view_ready_ = false;  // the view exists and its document scripts are registered
    bool view_failed_ = false;
    std::deque<std::function<void(ICoreWebView2*)>> until_view_;
    std::vector<std::shared_ptr<shell::Completion>> pending_evals_;
    // The open question dialog's answer; called with a failure when the window goes first.
    std::shared_ptr<Answer> pending_answer_;

    // The page's process (page_process.cpp).
    std::wstring first_url_;        // the address the window opened with
    std::wstring page_url_;         // the top-level document's address, for a view made again
    bool page_dead_ = false;        // its process ended; until the page is loaded again
    bool page_end_posted_ = false;  // page_gone_once is on its way
    // Since when the page's process has been reported unresponsive, and its latest report.
    std::optional<std::chrono::steady_clock::time_point> unresponsive_since_;
    std::chrono::steady_clock::time_point unresponsive_last_{};
    // A close the page was asked about (its navigation away is under way).
    std::optional<shell::CloseWay> asked_;

    // The page bridge of this window's documents.
    std::shared_ptr<bridge::BridgeEndpoint> bridge_;
    // The downloads of its page (page_downloads.h); none where the runtime cannot tell them.
    std::shared_ptr<PageDownloads> downloads_;
    std::shared_ptr<const PageRules> page_rules_;
    // The page's zoom, once the view exists; the front end's failed loads explained (the
    // command window's).
    std::shared_ptr<PageZoom> zoom_;
    double opening_zoom_ = 1.0;  // the page's zoom until the view exists
    std::optional<LoadFailures> load_failures_;
};

}  // namespace zaltor::platform::webview2
