// One shell window on GTK: a toplevel with an optional menu bar and a web view carrying the
// page bridge. Private to the GTK shell.
#pragma once

#include "platform/gtk/layer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/bridge_endpoint.h"
#include "platform/gtk/page_transport.h"
#include "platform/gtk/ui_thread.h"
#include "platform/shell.h"
#include "platform/window/close_request.h"
#include "platform/window/engine_window.h"
#include "platform/window/window_host.h"

namespace zaltor::platform::gtk {

// What a window needs from the shell that owns it, beside what every engine's window does.
class WindowHost : public virtual shell::WindowHost {
  public:
    virtual WebKitWebContext* web_context() = 0;
    // A web view of another open window whose web process new views share (one page process
    // for all the shell's windows), or null.
    virtual WebKitWebView* process_peer() = 0;
};

class ShellWindow final : public shell::EngineWindow {
  public:
    ShellWindow(std::string label, WindowHost& host);
    ~ShellWindow() override;

    // Event-loop thread: builds the widgets for `options` and starts loading the page.
    void build(const shell::WindowOptions& options);

    // Event-loop thread: the window's web view, null once it is destroyed.
    WebKitWebView* view() const { return view_; }

  private:
    struct PendingEval;

    // The window rules' primitives.
    bool is_open() const override { return window_ != nullptr; }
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

    std::shared_ptr<ShellWindow> self() {
        return std::static_pointer_cast<ShellWindow>(shared_from_this());
    }
    std::weak_ptr<ShellWindow> weak_self() { return self(); }
    std::shared_ptr<bridge::BridgeEndpoint> make_bridge();
    void install_bridge();
    void on_destroyed();
    // Closes the window as the user's close button would: close_requested first.
    void close_as_user();
    // Asks the page's beforeunload whether the window may go for `way`; the answer comes as
    // the view's "close" signal, or not at all when the page keeps the window.
    void ask_page_to_close(shell::CloseWay way);
    // The close itself: close_requested with `way` to the handler, then the window goes.
    void close_for(shell::CloseWay way);
    // The compositing the window asked for, once it leaves its first page or is shown.
    void take_compositor();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static void on_view_close(WebKitWebView*, gpointer data);
    static void on_page_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                   gpointer data);
    static void on_responsiveness(WebKitWebView*, GParamSpec*, gpointer data);
    // The page's process has gone: waiting outcomes fail, nothing more is posted to the page
    // until a new document commits, and the handler hears of it.
    void page_gone();
    static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);

    WindowHost& host_;
    // Event-loop thread only. Null once the window is destroyed.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::shared_ptr<bridge::BridgeEndpoint> bridge_;
    shell::CloseRequest close_request_;
    bool page_may_keep_ = false;
    // Set from the end of the page's process to the next committed document.
    bool page_dead_ = false;
    // The close the page has been asked about and has not yet let go.
    std::optional<shell::CloseWay> asked_;
    // The compositing choice the window asked for, while it still paints in software.
    std::optional<WebKitHardwareAccelerationPolicy> deferred_compositor_;
    bool first_page_loaded_ = false;
    std::vector<std::shared_ptr<PendingEval>> pending_;
};

}  // namespace zaltor::platform::gtk
