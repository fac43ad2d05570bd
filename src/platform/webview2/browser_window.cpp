/*
 * Runs one top-level Win32 window with a WebView2 view inside and connects its page to the shell.
 * build() makes the window and asks for the view, which may arrive later: on_controller() stores
 * it, attach_view() installs handlers and document scripts, and view_ready() releases the
 * operations with_view() has queued. Window messages enter through window_proc() and handle(),
 * page messages through on_web_message(). The engine callbacks registered here hold weak pointers,
 * so a late one finds no window instead of a dangling one. on_destroyed() detaches the object,
 * closes the view and answers completions still waiting.
 */
#include "platform/webview2/browser_window.h"

#include <shlwapi.h>

#include <cstdio>
#include <utility>

#include "platform/bridge/page_bridge.h"
#include "platform/webview2/desktop_place.h"
#include "platform/webview2/edit_keys.h"
#include "platform/webview2/page_downloads.h"
#include "platform/webview2/page_drops.h"
#include "platform/webview2/page_permissions.h"
#include "platform/webview2/question_dialog.h"
#include "platform/webview2/script_dialogs.h"
#include "platform/webview2/session_end.h"
#include "platform/webview2/url_origin.h"
#include "platform/webview2/view_settings.h"
#include "platform/win32/menu_window.h"
#include "platform/win32/wide.h"
#include "platform/win32/window_basics.h"

namespace zaltor::platform::webview2 {
namespace {

constexpr wchar_t window_class[] = L"ZaltorBrowserWindow";

// Gives ten characters, such as 0x80004005 for E_FAIL, which fit the buffer with their final zero.
std::string hresult_text(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
    return buffer;
}

// Text that cannot be converted becomes an empty string, so callers see no difference between that
// and empty input.
std::wstring wide(std::string_view text) {
    return win32::widen(text).value_or(L"");
}

std::string narrow(const std::wstring& text) {
    return win32::narrow(text).value_or("");
}

// A status outside this list goes out with an empty reason phrase.
const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "";
    }
}

// The path of an address with an authority: from the first "/" after it, without query or
// fragment ("/" when there is none).
std::string path_of(const std::string& url) {
    const auto authority = url.find("//");
    if (authority == std::string::npos) return "/";
    const auto start = url.find_first_of("/?#", authority + 2);
    if (start == std::string::npos || url[start] != '/') return "/";
    return url.substr(start, url.find_first_of("?#", start) - start);
}

// A script's outcome as ExecuteScriptWithResult reports it: a failure when it threw, with the
// exception's message.
Status script_outcome(ICoreWebView2ExecuteScriptResult* outcome) {
    BOOL succeeded = FALSE;
    // A missing outcome counts as a failure, so a script is reported as done only when the engine
    // says it succeeded.
    if (outcome == nullptr || FAILED(outcome->get_Succeeded(&succeeded))) {
        return Status::failure("the page gave no outcome for the script");
    }
    if (succeeded) return Status::success();
    std::string message;
    ComPtr<ICoreWebView2ScriptException> exception;
    // The message is an extra: without an exception object or its text the failure still goes out,
    // with the fixed wording alone.
    if (SUCCEEDED(outcome->get_Exception(exception.put())) && exception) {
        LPWSTR raw = nullptr;
        if (SUCCEEDED(exception->get_Message(&raw))) message = narrow(take_task_text(raw));
    }
    return Status::failure("the script threw an exception" +
                           (message.empty() ? std::string() : ": " + message));
}

}  // namespace

BrowserWindow::BrowserWindow(std::string label, WindowHost& host)
    : EngineWindow(std::move(label), host.ui_thread()), host_(host) {}

BrowserWindow::~BrowserWindow() {
    // Destroying a window frees its menu bar but not an accelerator table, so the table is
    // released here.
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
}

// Makes the window first and sizes it afterwards, because the monitor and its DPI are looked up
// through a window handle. The size given at creation is therefore provisional. The view is asked
// for last, once the window has its place and the bridge exists.
Status BrowserWindow::build(const shell::WindowOptions& options) {
    if (!win32::register_window_class(window_class, true))
        return Status::failure(win32::error_text(::GetLastError()));
    // Keeps the window from painting over its child windows, where the view draws.
    DWORD style = WS_CLIPCHILDREN;
    if (options.decorations) {
        style |= WS_OVERLAPPEDWINDOW;
        // Without the sizing frame and the maximize box the window still has its caption, system
        // menu and minimize box.
        if (!options.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    } else {
        style |= WS_POPUP;
    }
    // The style lacks WS_VISIBLE, so the window stays hidden while it is measured and moved.
    // Messages sent during this call go to the procedure the class was registered with; this
    // object's pointer and procedure are set only afterwards, the pointer first, since
    // window_proc() reads it.
    hwnd_ = ::CreateWindowExW(0, window_class, wide(options.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, options.width, options.height, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) return Status::failure(win32::error_text(::GetLastError()));
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));

    if (options.application_menu) {
        menu_ = ::CreateMenu();
        std::vector<std::wstring> titles;
        for (const shell::Menu& m : host_.parts().menu) {
            titles.push_back(win32::literal_menu_label(m.title));
            HMENU popup = ::CreatePopupMenu();
            // The menus share one command_ids_. on_command() and command_id() translate between an
            // item's position in it and its command number, so the order must stay as it is once
            // the menu bar stands.
            if (!win32::append_menu_entries(popup, m.entries, command_ids_) ||
                !::AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                               win32::literal_menu_label(m.title).c_str())) {
                return Status::failure("the menu bar could not be built");
            }
        }
        ::SetMenu(hwnd_, menu_);
        // A window without a menu bar leaves menu_keys_ empty, and on_accelerator_key() then
        // passes over its menu part.
        accelerators_ = win32::create_edit_accelerators();
        menu_keys_.emplace(titles);
    }

    // Another window (the splash) opens on the monitor of the main window, which is placed
    // first; the main window on the primary monitor unless its remembered place says otherwise.
    const shell::ShellConfig& config = host_.parts().config;
    const bool is_main = options.label == config.main_window.label;
    // Null for the main window itself, and when the main window cannot be found; the next call
    // then uses this window's own handle.
    HWND main_window = is_main ? nullptr : host_.window_hwnd(config.main_window.label);
    HMONITOR target =
        ::MonitorFromWindow(main_window ? main_window : hwnd_, MONITOR_DEFAULTTOPRIMARY);
    // The size asked is the client area's, in logical pixels at the monitor's DPI.
    const UINT dpi = monitor_dpi(target);
    // At 144 DPI a width of 800 becomes 800 * 144 / 96 = 1200 physical pixels.
    // AdjustWindowRectExForDpi then adds the borders, the caption and, where there is one, the
    // menu bar around that area.
    RECT frame{0, 0, ::MulDiv(options.width, static_cast<int>(dpi), 96),
               ::MulDiv(options.height, static_cast<int>(dpi), 96)};
    ::AdjustWindowRectExForDpi(&frame, style, menu_ != nullptr, 0, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(target, &monitor);
    // The work area leaves out the taskbar, and on a second monitor its left and top need not be
    // 0, so offsets are added to them.
    int x = monitor.rcWork.left;
    int y = monitor.rcWork.top;
    if (options.centered) {
        // Half of the spare room goes on each side: a window 1200 wide in a work area of 1920
        // starts 360 from its left edge.
        x += (monitor.rcWork.right - monitor.rcWork.left - width) / 2;
        y += (monitor.rcWork.bottom - monitor.rcWork.top - height) / 2;
    }
    ::SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes after the default placement so that a remembered place can replace it.
    if (is_main) {
        open_at_chosen_place(hwnd_, config.main_window_place, open_maximized_);
        opening_zoom_ = shell::usable_zoom(config.web.main_window_zoom);
    }

    // The bridge has to exist before create_view(): attach_view() takes the page's script from it,
    // and the event handlers use it without a check.
    bridge_ = make_bridge();
    page_may_keep_ = options.page_may_keep;
    minimum_ = {options.min_width, options.min_height};
    first_url_ = wide(options.url);
    page_url_ = first_url_;
    create_view();
    // Goes through with_view(), so the navigation waits for the view if need be; when no view
    // could be made the operation gets null and does nothing.
    if (!options.url.empty()) {
        with_view([url = wide(options.url)](ICoreWebView2* view) {
            if (view) view->Navigate(url.c_str());
        });
    }
    // std::exchange uses up open_maximized_: the first show, here or in show_now(), maximizes the
    // window, and later ones leave it in the state it has by then. A window to be maximized is so
    // even when no focus was asked for.
    if (options.visible) {
        ::ShowWindow(hwnd_, std::exchange(open_maximized_, false) ? SW_SHOWMAXIMIZED
                            : options.focus                       ? SW_SHOW
                                                                  : SW_SHOWNOACTIVATE);
    }
    return Status::success();
}

// The reverse of the lookup in on_command(): first_command_id plus the item's position, or 0 when
// no menu item has this id.
UINT BrowserWindow::command_id(const std::string& item_id) const {
    for (std::size_t i = 0; i < command_ids_.size(); ++i) {
        if (command_ids_[i] == item_id) return win32::first_command_id + static_cast<UINT>(i);
    }
    return 0;
}

// Two steps that may each finish later: getting the environment from the host, then making a
// controller on this window. Both callbacks check that the window still exists, and a failure of
// either step ends in on_controller(), which has the one path for a view that could not be made.
void BrowserWindow::create_view() {
    std::weak_ptr<BrowserWindow> weak = weak_self();
    host_.with_environment([weak](ICoreWebView2Environment* environment) {
        auto self = weak.lock();
        if (!self || self->hwnd_ == nullptr) return;
        if (environment == nullptr) return self->on_controller(E_FAIL, nullptr);
        self->environment_ = ComPtr<ICoreWebView2Environment>(environment);
        const HRESULT started = environment->CreateCoreWebView2Controller(
            self->hwnd_, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             [weak](HRESULT result, ICoreWebView2Controller* controller) {
                                 if (auto window = weak.lock()) {
                                     window->on_controller(result, controller);
                                 } else if (controller != nullptr) {
                                     // The window object went away while the controller was being
                                     // made. No one else holds this controller, so it is closed
                                     // here.
                                     controller->Close();
                                 }
                                 return S_OK;
                             })
                             .get());
        // A call that fails to start does not invoke its completion handler, so the failure is
        // passed on by hand.
        if (FAILED(started)) self->on_controller(started, nullptr);
    });
}

// Runs the operation at once when the matter is settled, with the view or with null after a
// failure or the window's end; otherwise it waits in the queue. An operation therefore has to
// check for null, and its caller must expect it to run before this returns.
void BrowserWindow::with_view(std::function<void(ICoreWebView2*)> op) {
    if (view_ready_ || view_failed_) return op(view_ready_ ? view_.get() : nullptr);
    until_view_.push_back(std::move(op));
}

void BrowserWindow::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    // The window was destroyed while its controller was on the way.
    if (hwnd_ == nullptr) {
        if (controller) controller->Close();
        return;
    }
    if (SUCCEEDED(result) && controller != nullptr) {
        controller_ = ComPtr<ICoreWebView2Controller>(controller);
        controller_->get_CoreWebView2(view_.put());
    }
    // One test covers a failed result, a missing controller and a controller that gives no view.
    if (!view_) {
        // Set before the queue is run: an operation that calls with_view() again gets null at once
        // instead of joining a queue that will not be run again.
        view_failed_ = true;
        controller_.reset();
        if (const auto& line = host_.parts().process.error_line) {
            line("[App] Fenêtre " + label() + " : la vue web n'a pas pu être créée (" +
                 hresult_text(result) + ")");
        }
        // What was asked before, in order, sees no view.
        auto waiting = std::move(until_view_);
        for (auto& op : waiting) op(nullptr);
        return view_not_made();
    }
    // The window may have been minimized while its view was being made. The state has to be known
    // before fit_view(), which passes over a minimized window.
    minimized_ = ::IsIconic(hwnd_) != FALSE;
    fit_view();
    controller_->put_IsVisible(minimized_ ? FALSE : TRUE);
    // From here on place_now() reports the level that zoom_ holds; before that it falls back on
    // opening_zoom_.
    zoom_ = PageZoom::keep(controller_.get(), opening_zoom_);
    {
        std::weak_ptr<BrowserWindow> weak = weak_self();
        EventRegistrationToken token{};
        controller_->add_AcceleratorKeyPressed(
            make_callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                [weak](ICoreWebView2Controller*,
                       ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                    if (auto self = weak.lock()) self->on_accelerator_key(args);
                    return S_OK;
                })
                .get(),
            &token);
    }
    attach_view();  // view_ready() once the document scripts are in place
}

void BrowserWindow::view_ready() {
    view_ready_ = true;
    // What was asked before, in order: the first navigation among it.
    auto waiting = std::move(until_view_);
    // Walks a list moved out of the member, and view_ready_ is already set, so an operation that
    // calls with_view() again runs directly and does not disturb this loop.
    for (auto& op : waiting) op(view_.get());
}

void BrowserWindow::attach_view() {
    std::weak_ptr<BrowserWindow> weak = weak_self();
    apply_view_settings(view_.get(), [this](const std::string& setting) {
        if (const auto& line = host_.parts().process.error_line) {
            line("[App] Fenêtre " + label() + " : réglage " + setting +
                 " absent de ce runtime WebView2");
        }
    });
    const shell::ShellConfig& config = host_.parts().config;
    show_script_dialogs(view_.get(), hwnd_, config.web, ui_thread());
    decide_page_permissions(view_.get(), config, label());
    // In other windows load_failures_ stays empty, which on_resource_request() and the navigation
    // handler test before using it.
    if (label() == config.command_window_label) {
        grant_front_end_notifications(view_.get(), config.web);
        if (config.web.load_failure_page) load_failures_.emplace(view_.get(), config, label());
    }
    // The engine runs a document script in frames as well as in the top document, so the test
    // around it keeps the top frame's part of the bridge out of frames.
    const std::string top = "if (window.top === window) {\n" +
                            bridge_->top_frame_script(bridge::transport_script("webview2")) + "}\n";
    // A document script is in place for the next document only once its registration has
    // completed: nothing is navigated before both are.
    auto registering = std::make_shared<int>(2);
    for (const std::string& script : {top, bridge::sub_frame_script()}) {
        const HRESULT started = view_->AddScriptToExecuteOnDocumentCreated(
            wide(script).c_str(),
            make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [weak, registering](HRESULT result, LPCWSTR) {
                    auto self = weak.lock();
                    if (!self || self->hwnd_ == nullptr) return S_OK;
                    // A refused script is reported but counted all the same: without the count
                    // view_ready() would not come, and the first navigation would stay in the
                    // queue.
                    if (FAILED(result)) self->report_script_refused(result);
                    if (--*registering == 0) self->view_ready();
                    return S_OK;
                })
                .get());
        if (FAILED(started)) {
            report_script_refused(started);
            // No completion follows a call that did not start, so this path counts in its place.
            // The count goes from 2 to 0, and whichever registration ends last releases the queue.
            if (--*registering == 0) view_ready();
        }
    }

    hold_page_rules(view_.get(), page_rules());
    watch_page_process();
    EventRegistrationToken token{};
    // Only the top-level document's messages arrive here; frames post to frame objects, which
    // the shell never subscribes to.
    view_->add_WebMessageReceived(
        make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (auto self = weak.lock()) self->on_web_message(args);
                return S_OK;
            })
            .get(),
        &token);
    // Every request of the page, its frames' and workers' included, where the runtime can
    // filter by request source; the main frame and same-origin frames' only otherwise.
    const std::wstring assets = wide(host_.parts().config.asset_scheme) + L"://*";
    const auto sources = view_.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
    if (!sources || FAILED(sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
                        assets.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL))) {
        view_->AddWebResourceRequestedFilter(assets.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    view_->add_WebResourceRequested(
        make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                if (auto self = weak.lock()) self->on_resource_request(args);
                return S_OK;
            })
            .get(),
        &token);
    view_->add_NewWindowRequested(
        make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                if (auto self = weak.lock()) {
                    self->on_new_window(args);
                } else if (args) {
                    // Left unhandled, the request would make the engine open a popup window of its
                    // own, so it is marked as handled even though this window is gone.
                    args->put_Handled(TRUE);
                }
                return S_OK;
            })
            .get(),
        &token);
    // A new document replaces the page: texts wait for its bridge (its ready message, or the
    // end of its load).
    view_->add_ContentLoading(make_callback<ICoreWebView2ContentLoadingEventHandler>(
                                  IID_ICoreWebView2ContentLoadingEventHandler,
                                  [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                      auto self = weak.lock();
                                      // The engine's error page for a page whose process
                                      // ended is no document of the page's.
                                      if (self && !self->page_dead_) {
                                          self->note_source();
                                          self->bridge_->document_committed({}, {});
                                      }
                                      return S_OK;
                                  })
                                  .get(),
                              &token);
    view_->add_NavigationCompleted(
        make_callback<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                auto self = weak.lock();
                // When close_navigation_ended() returns true the event stops here, and neither the
                // bridge nor load_failures_ hears of it.
                if (!self || self->page_dead_ || self->close_navigation_ended(args)) return S_OK;
                // NavigationCompleted also comes for a load that failed, so this tells the bridge
                // that loading has ended, not that it went well. load_failures_ gets the event's
                // arguments to tell the two apart.
                self->bridge_->document_ready();
                if (self->load_failures_) self->load_failures_->completed(self->view_.get(), args);
                return S_OK;
            })
            .get(),
        &token);
    // The handler gets a pointer to the host's parts, which have to stay valid for as long as it
    // uses them. on_destroyed() takes it out of the member and calls view_gone() before the
    // controller is closed.
    downloads_ = PageDownloads::handle(
        view_.get(), {.parts = &host_.parts(),
                      .window_label = label(),
                      .owner = hwnd_,
                      .ui = host_.ui_thread(),
                      .emit = [weak](std::string_view event, std::string_view payload) {
                          if (auto self = weak.lock()) self->bridge_->send_event(event, payload);
                      }});
}

void BrowserWindow::report_script_refused(HRESULT result) const {
    if (const auto& line = host_.parts().process.error_line) {
        line("[App] Fenêtre " + label() + " : script de document refusé (" + hresult_text(result) +
             ")");
    }
}

// A minimised window's web view is hidden, which lets the engine stop painting and lower its
// priority; given a 0 x 0 size instead, it would lay the page out again at each restore.
void BrowserWindow::size_changed(WPARAM kind) {
    // Visibility is touched only when the minimized state changes, so an ordinary resize just sets
    // new bounds. minimized_ has to be updated before fit_view(), or a restored window would keep
    // its old bounds.
    const bool minimized = kind == SIZE_MINIMIZED;
    if (controller_ && minimized != minimized_)
        controller_->put_IsVisible(minimized ? FALSE : TRUE);
    minimized_ = minimized;
    fit_view();
}

void BrowserWindow::fit_view() {
    if (!controller_ || hwnd_ == nullptr || minimized_) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    controller_->put_Bounds(client);
}

// Hands a text from the page to the bridge with the scheme and host of its sender. These come from
// the engine's event and not from the text, whose content the page chooses.
void BrowserWindow::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (args == nullptr) return;
    LPWSTR raw_source = nullptr;
    LPWSTR raw_text = nullptr;
    if (FAILED(args->get_Source(&raw_source))) return;
    const std::string source = narrow(take_task_text(raw_source));
    // Only texts: anything else is no message of the bridge.
    if (FAILED(args->TryGetWebMessageAsString(&raw_text)) || raw_text == nullptr) return;
    std::string text = narrow(take_task_text(raw_text));
    // A message that the bridge's key marks as a drop is dealt with during the event, since its
    // handler needs the event's arguments, and does not go on to receive_from().
    if (bridge::is_drop_message(text, bridge_->key())) {
        return hand_dropped_files(host_.parts().config, label(), source, args,
                                  [this](std::string_view event, std::string_view payload) {
                                      bridge_->send_event(event, payload);
                                  });
    }

    UrlOrigin origin = origin_of(source);
    bridge_->receive_from(std::move(origin.scheme), std::move(origin.host), std::move(text));
}

// Joins the endpoint to the window through two sets of callbacks: what the page may ask of the
// shell, and how text is posted to the page. The window holds the endpoint in bridge_, so the
// callbacks hold the window weakly; a strong pointer would make a cycle that keeps both alive. The
// host is a plain pointer and has to outlive the endpoint.
std::shared_ptr<bridge::BridgeEndpoint> BrowserWindow::make_bridge() {
    std::weak_ptr<BrowserWindow> weak = weak_self();
    WindowHost* host = &host_;
    bridge::Requests requests{
        // On the command thread.
        .command = bridge::shell_commands(host->parts(), host->app()),
        // Not from inside WebView2's event: the view must outlive its handler.
        .close_window = [weak, host] {
            (void)host->ui_thread().post([weak] {
                // The window may be destroyed between the post and this task, so both the object
                // and its handle are checked again.
                if (auto self = weak.lock(); self && self->hwnd_) self->close_by_user();
            });
        }};
    // Each piece is one web message, "+" before it when more follow and "." before the last;
    // the page has it as soon as it is posted.
    bridge::EndpointEngine engine{
        .deliver =
            [weak](const std::string& piece, bool more, const std::function<void()>& taken) {
                auto self = weak.lock();
                // Returning without calling taken leaves the piece unacknowledged when there is no
                // view to post it to.
                if (!self || !self->view_) return;
                // A text cut into "ab", "cd" and "ef" goes out as "+ab", "+cd" and ".ef".
                const std::wstring message = (more ? L"+" : L".") + wide(piece);
                self->view_->PostWebMessageAsString(message.c_str());
                if (taken) taken();
            },
        .piece_bytes = host_.engine().piece_bytes,
    };
    return std::make_shared<bridge::BridgeEndpoint>(
        host_.parts().config, host_.parts().process.random_bytes, label(), host_.ui_thread(),
        [host](std::function<void()> task) { host->run_command(std::move(task)); },
        std::move(requests), std::move(engine));
}

// Answers a request for an asset address. The reply starts as a 404 and is replaced by the
// load-failure page, if there is one for this path, or else by what the configured asset function
// returns. An early return sets no response and leaves the request to the engine.
void BrowserWindow::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (args == nullptr) return;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR raw_uri = nullptr;
    if (FAILED(request->get_Uri(&raw_uri))) return;
    const std::string uri = narrow(take_task_text(raw_uri));
    const UrlOrigin origin = origin_of(uri);
    if (origin.scheme != host_.parts().config.asset_scheme) return;

    shell::AssetResponse response{404, "text/plain", "", {}};
    const auto failure_page = origin.host == "localhost" && load_failures_
                                  ? load_failures_->page(path_of(uri))
                                  : std::nullopt;
    if (failure_page) {
        response = *failure_page;
    } else if (origin.host == "localhost" && host_.parts().config.assets) {
        // An exception must not travel into the engine's event call, so a std::exception becomes a
        // 500 with its message as the body.
        try {
            response = host_.parts().config.assets(path_of(uri));
        } catch (const std::exception& e) {
            response = {500, "text/plain", e.what(), {}};
        }
    }
    // The engine takes the headers as one string with CRLF between lines. The break is put before
    // each further header, so none trails after the last.
    std::string headers = "Content-Type: " + response.content_type();
    for (const auto& [name, value] : response.headers)
        headers.append("\r\n").append(name).append(": ").append(value);

    // The lambda uses args and this method's locals by reference, so it relies on being called
    // before with_environment() returns. The page that makes the request already runs in an
    // environment.
    host_.with_environment([&](ICoreWebView2Environment* environment) {
        if (environment == nullptr) return;
        // The stream makes its own copy of the body, so response may end with this method. It
        // arrives with one reference, which adopt() takes over.
        ComPtr<IStream> stream = ComPtr<IStream>::adopt(
            ::SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                static_cast<UINT>(response.body.size())));
        ComPtr<ICoreWebView2WebResourceResponse> answer;
        if (SUCCEEDED(environment->CreateWebResourceResponse(
                stream.get(), response.status, wide(reason_phrase(response.status)).c_str(),
                wide(headers).c_str(), answer.put()))) {
            args->put_Response(answer.get());
        }
    });
}

void BrowserWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    decide_new_window(*page_rules(), args);
}

// Built on first use and then shared, so on_new_window() and the handlers set up by
// hold_page_rules() go by the same object.
std::shared_ptr<const PageRules> BrowserWindow::page_rules() {
    if (page_rules_) return page_rules_;
    const shell::ShellParts& parts = host_.parts();
    // Captures copies instead of the window, so the opener still works if someone holds the rules
    // longer than the window lives.
    auto opener = [outlet = parts.outlets.open_externally, engine = host_.engine().open_externally,
                   line = parts.process.error_line](const std::string& url) {
        // The outlet from the shell's parts comes first and its failure is reported; the engine's
        // opener is used only without one, and nothing is reported then.
        if (outlet) {
            if (Status opened = outlet(url); !opened && line) {
                line("[App] " + url + " n'a pas pu être ouvert : " + opened.error());
            }
        } else if (engine) {
            engine(wide(url));
        }
    };
    page_rules_ =
        std::make_shared<const PageRules>(PageRules{.window_label = label(),
                                                    .config = parts.config,
                                                    .open_externally = std::move(opener),
                                                    .error_line = parts.process.error_line});
    return page_rules_;
}

// Takes two ranges of numbers: the shell's menu items from first_command_id on, and the standard
// edit commands from first_edit_id on. A number in neither range has no effect. With two menu
// items, first_command_id + 1 is the last that reaches the menu handler.
void BrowserWindow::on_command(UINT id) {
    if (id >= win32::first_command_id && id - win32::first_command_id < command_ids_.size()) {
        // A copy, so the text stays valid whatever the handler does to this window.
        const std::string item = command_ids_[id - win32::first_command_id];
        if (host_.parts().menu_handler) host_.parts().menu_handler(host_.app(), *this, item);
        return;
    }
    for (const auto& s : win32::standard_edit_items()) {
        if (id == win32::first_edit_id + static_cast<UINT>(s.edit)) send_edit_keys(s.edit);
    }
}

// While the page has the keyboard focus, the window gets no key messages of its own; the engine
// reports accelerator keys here. Zoom is asked first, then the menu bar, and a key that neither
// takes is left unhandled and goes on to the page.
void BrowserWindow::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    if (args == nullptr || hwnd_ == nullptr) return;
    MenuKey key;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    if (FAILED(args->get_KeyEventKind(&key.kind)) ||
        FAILED(args->get_VirtualKey(&key.virtual_key)) ||
        FAILED(args->get_PhysicalKeyStatus(&status))) {
        return;
    }
    // MapVirtualKeyW gives the unshifted character in the low word. For a dead key it also sets
    // the top bit, which LOWORD cuts off.
    key.character =
        static_cast<wchar_t>(LOWORD(::MapVirtualKeyW(key.virtual_key, MAPVK_VK_TO_CHAR)));
    key.alt = status.IsMenuKeyDown != FALSE;
    // GetKeyState sets the high bit of its short while a key is down, which makes the value
    // negative.
    key.ctrl = ::GetKeyState(VK_CONTROL) < 0;
    key.shift = ::GetKeyState(VK_SHIFT) < 0;
    key.repeat = status.WasKeyDown != FALSE;
    if (zoom_ && zoom_->on_key(key)) {
        args->put_Handled(TRUE);
        return;
    }
    if (!menu_keys_) return;
    const std::optional<LPARAM> menu = menu_keys_->on_key(key);
    if (!menu) return;
    args->put_Handled(TRUE);
    // The menu loop is modal: it runs from the window's own message, not inside this event.
    ::PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, *menu);
}

// Carries out an edit command as keystrokes, so whatever has the focus in the page reacts as it
// would to the user's own typing.
void BrowserWindow::send_edit_keys(shell::StandardEdit edit) {
    // Keyboard input goes to the foreground window: never to another program's.
    if (!controller_ || !view_ready_ || ::GetForegroundWindow() != hwnd_) return;
    if (!host_.engine().send_input) return;
    // Choosing from a menu can leave the focus outside the page, and the keystrokes go to whatever
    // holds it, so the view gets it first.
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    host_.engine().send_input(edit_key_input(edit));
}

// WM_CLOSE and the page's own close request both come through here, so they are treated alike.
void BrowserWindow::close_by_user() {
    if (close_request_.handling()) return;  // that request decides
    (void)request_close_now(shell::CloseWay::window);
}

void BrowserWindow::focus_changed(bool focused) {
    // The handler may close this window and drop the last other reference to it; keep holds the
    // object until the call is over.
    auto keep = self();
    if (host_.parts().window_events) {
        host_.parts().window_events(host_.app(), *this,
                                    {shell::WindowEventKind::focus_changed, focused});
    }
}

// The order matters: the handle loses its pointer to this object, the view is closed, the members
// take their final state, and waiting completions are answered. Only then does the host forget the
// window and the shell hear of its end. Code called from the completions thus finds a window that
// is already closed. keep holds the object through forget(), which may drop the last other
// reference.
void BrowserWindow::on_destroyed() {
    auto keep = self();
    // The window's last messages (WM_NCDESTROY) must not reach this object, which may be gone
    // once the shell forgets it.
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    if (auto downloads = std::exchange(downloads_, nullptr)) downloads->view_gone();
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    hwnd_ = nullptr;
    menu_ = nullptr;  // destroyed with the window
    view_ready_ = false;
    // From now on with_view() answers with null at once instead of queueing.
    view_failed_ = true;
    // Queued operations are dropped without being run; the scripts among them are answered through
    // pending_evals_ below.
    until_view_.clear();
    if (bridge_) bridge_->view_gone();
    auto pending = std::move(pending_evals_);
    for (auto& done : pending) {
        // The completion is emptied before it is called, so it runs once: finish() in start_eval()
        // finds it empty and returns. The list was moved out first because a completion may start
        // another script, which adds to the member.
        if (*done) std::exchange(*done, nullptr)(closed_error());
    }
    // Answers an open question as closed. When its dialog returns afterwards, the task in
    // start_ask() finds the answer empty and drops the choice.
    if (auto asked = std::exchange(pending_answer_, nullptr); asked && *asked) {
        std::exchange(*asked, nullptr)(Result<std::size_t>::failure(closed_error().error()));
    }
    host_.forget(*this);
    if (host_.parts().window_events) {
        host_.parts().window_events(host_.app(), *this, {shell::WindowEventKind::destroyed});
    }
}

LRESULT CALLBACK BrowserWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<BrowserWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The pointer is null once on_destroyed() has cleared it; messages that still arrive get the
    // default treatment.
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT BrowserWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // A copy for the call at the end: a handler such as the one behind focus_changed() may destroy
    // the window, which clears hwnd_ and may free this object.
    HWND hwnd = hwnd_;
    switch (message) {
        case WM_SIZE:
            size_changed(wparam);
            break;
        case WM_MOVE:
            // The view is not told when its parent moves, and the engine needs the new position to
            // place its own popups and dialogs.
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_DPICHANGED: {
            // Windows proposes a rectangle scaled for the new DPI: from 144 to 96 DPI a width of
            // 1200 comes as about 800. Taking it keeps the logical size, and the WM_SIZE that
            // follows fits the view to it.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ACTIVATE: {
            const bool focused = LOWORD(wparam) != WA_INACTIVE;
            // Once another window is active, the release of a key may not arrive here, so a
            // half-finished menu key sequence is dropped.
            if (!focused && menu_keys_) menu_keys_->reset();
            if (focused && controller_) {
                controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            focus_changed(focused);
            break;
        }
        case WM_SETFOCUS:
            // The frame itself has no use for the keyboard; passing the focus on lets typing reach
            // the page.
            if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_COMMAND:
            // Zero for a menu or an accelerator; a control would put its window handle there.
            if (lparam == 0) {
                on_command(LOWORD(wparam));
                return 0;
            }
            break;
        case WM_CLOSE:
            // Returning 0 without DefWindowProcW keeps Windows from destroying the window by
            // itself, so the close request can still be turned down.
            close_by_user();
            return 0;
        case WM_GETMINMAXINFO:
            keep_minimum(reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_ENDSESSION:
            // Windows is ending the session (log-off, shut-down): the process ends after this,
            // within the time Windows allows.
            if (wparam && host_.parts().termination) {
                // A wParam of FALSE means the session goes on after all, and nothing is done.
                // Otherwise the guard is built before termination() and lives until it has
                // returned, so it spans the whole call; keep does the same for this object.
                auto keep = self();
                const SessionEndGuard guard(host_.engine().session_end_limit,
                                            host_.parts().process.exit,
                                            host_.parts().process.error_line);
                host_.parts().termination(host_.app());
            }
            return 0;
        case WM_DESTROY:
            on_destroyed();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// The primitives. Each runs on the UI thread while the window is open.

Status BrowserWindow::show_now() {
    ::ShowWindow(hwnd_, std::exchange(open_maximized_, false) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return Status::success();
}

// DestroyWindow sends WM_DESTROY before it returns, so on_destroyed() has run by the time success
// is reported. A caller that uses the window afterwards needs a reference of its own.
Status BrowserWindow::close_now() {
    // Asked from the close-request handler itself: the window closes when it returns.
    if (close_request_.handling()) return Status::success();
    ::DestroyWindow(hwnd_);
    return Status::success();
}

Status BrowserWindow::set_focus_now() {
    return win32::focus_window(hwnd_);
}

Status BrowserWindow::bring_to_front_now() {
    return win32::bring_window_to_front(hwnd_);
}

Status BrowserWindow::set_title_now(const std::string& title) {
    if (!::SetWindowTextW(hwnd_, wide(title).c_str())) {
        return Status::failure(win32::error_text(::GetLastError()));
    }
    return Status::success();
}

// GetWindowPlacement gives the restored rectangle even while the window is maximized or minimized,
// so the size kept is the one to return to. Dividing out the DPI makes it independent of the
// monitor: 1200 pixels at 144 DPI are stored as 800.
std::optional<shell::WindowPlace> BrowserWindow::place_now() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(hwnd_, &placement)) return std::nullopt;
    const int dpi = static_cast<int>(::GetDpiForWindow(hwnd_));
    const RECT& r = placement.rcNormalPosition;
    auto logical = [dpi](int v) { return ::MulDiv(v, 96, dpi); };
    return shell::WindowPlace{
        {logical(r.left), logical(r.top), logical(r.right - r.left), logical(r.bottom - r.top)},
        placement.showCmd == SW_SHOWMAXIMIZED,
        zoom_ ? zoom_->level() : opening_zoom_};
}

// Runs a script in the page and answers done once. The completion is shared between pending_evals_
// and finish(), and whichever of the script's outcome and on_destroyed() comes first empties it,
// so the other finds nothing to call.
void BrowserWindow::start_eval(const std::string& script, shell::Completion done) {
    auto once = std::make_shared<shell::Completion>(std::move(done));
    pending_evals_.push_back(once);
    std::weak_ptr<BrowserWindow> weak = weak_self();
    // Called on the UI thread, by a completion or at once; nothing once the window is gone.
    auto finish = [weak, once](Status status) {
        if (!*once) return;
        std::exchange(*once, nullptr)(std::move(status));
        // Removes the entry after the answer, and only if the window still exists; the completion
        // itself may have closed it.
        if (auto self = weak.lock()) std::erase(self->pending_evals_, once);
    };
    auto refused = [](HRESULT result) {
        return Status::failure("the page refused the script (" + hresult_text(result) + ")");
    };
    // Answers at once while the view of a dead page is still there. Without a view the call below
    // settles it by passing null.
    if (page_dead_ && view_) return finish(Status::failure(shell::page_gone_error));
    with_view([finish, refused, script = wide(script)](ICoreWebView2* view) {
        if (view == nullptr) return finish(Status::failure("the web view could not be created"));
        // ExecuteScript reports a script that throws as a success with "null": where the
        // runtime has it, the result says whether the script completed.
        if (auto with_result =
                ComPtr<ICoreWebView2>(view).query<ICoreWebView2_21>(IID_ICoreWebView2_21)) {
            const HRESULT started = with_result->ExecuteScriptWithResult(
                script.c_str(),
                make_callback<ICoreWebView2ExecuteScriptWithResultCompletedHandler>(
                    IID_ICoreWebView2ExecuteScriptWithResultCompletedHandler,
                    [finish, refused](HRESULT result, ICoreWebView2ExecuteScriptResult* outcome) {
                        finish(FAILED(result) ? refused(result) : script_outcome(outcome));
                        return S_OK;
                    })
                    .get());
            // The handler is not called when the start fails, so the answer is given here.
            if (FAILED(started)) finish(refused(started));
            return;
        }
        const HRESULT started = view->ExecuteScript(
            script.c_str(), make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                [finish, refused](HRESULT result, LPCWSTR) {
                                    finish(SUCCEEDED(result) ? Status::success() : refused(result));
                                    return S_OK;
                                })
                                .get());
        if (FAILED(started)) finish(refused(started));
    });
}

// There is no completion to call, so a script for a dead page or a missing view is dropped without
// notice, and errors in the script go unseen.
void BrowserWindow::eval_detached_now(const std::string& script) {
    if (page_dead_) return;
    with_view([script = wide(script)](ICoreWebView2* view) {
        if (view) view->ExecuteScript(script.c_str(), nullptr);
    });
}

// Success means that the bridge has been given the event, not that the page has received it.
Status BrowserWindow::emit_now(const std::string& event, const std::string& payload) {
    bridge_->send_event(event, payload);
    return Status::success();
}

// The dialog runs its own modal loop, which would keep this task (and whatever waits on the
// stack below it) open: it is shown from a task of its own instead.
void BrowserWindow::start_ask(const shell::Question& question, Answer answered) {
    // A second question is refused at once and not queued, as there is one pending_answer_ per
    // window.
    if (pending_answer_) {
        return answered(Result<std::size_t>::failure("a question is already open"));
    }
    pending_answer_ = std::make_shared<Answer>(std::move(answered));
    std::weak_ptr<BrowserWindow> weak = weak_self();
    const bool posted = ui_thread().post([weak, question, asked = pending_answer_] {
        auto self = weak.lock();
        // An empty answer means that on_destroyed() has already replied, so no dialog is opened
        // for a closed window.
        if (!self || !*asked) return;
        Result<std::size_t> chosen = ask_in_dialog(self->hwnd_, question);
        // Cleared before the answer is called, so the answer may ask the next question straight
        // away. The comparison leaves the member alone if it no longer belongs to this question.
        if (self->pending_answer_ == asked) self->pending_answer_.reset();
        if (*asked) std::exchange(*asked, nullptr)(std::move(chosen));
    });
    // The task will not run, so the caller gets its answer here and the window is free for another
    // question.
    if (!posted) {
        std::exchange(*pending_answer_,
                      nullptr)(Result<std::size_t>::failure("the event loop has ended"));
        pending_answer_.reset();
    }
}

}  // namespace zaltor::platform::webview2
