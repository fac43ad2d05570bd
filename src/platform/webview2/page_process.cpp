// What a window does when one of the engine's processes fails (ProcessFailed), and the page's
// say in a close of its window.
//
// By the kind the engine reports:
//   browser process exited       the environment and every view it made are gone: the view
//                                is dropped, the shell makes a new environment for the next
//                                view, and the page is gone (reloading makes the view again).
//   render process exited        the page's document is gone (the engine shows its error
//                                page): the page is gone, reloading gives it a new process.
//   render process unresponsive  reported every few seconds while the page does not answer:
//                                once it has been so for the engine's limit, the page is
//                                taken for gone (reloading navigates away from the hung
//                                document, which ends it); a page that answers again before
//                                keeps running.
//   frame render process exited  only some frames: the page stays.
//   any other process            the engine makes it again; nothing for the page.
// "The page is gone" is what the window-event handler hears as page_gone, the neutral rule of
// what the shell then does (reload and tell, or ask).
//
// WebView2 has no try-close: a close the page may keep navigates the view away, to the window's
// first page (the shell's own, which every navigation rule lets the window show; about:blank
// without one). That runs the page's beforeunload, with the engine's own dialog where the page
// asks for one (script dialogs stay the engine's). The end of that navigation (the view then
// shows that page) means the page let the window go, and the close goes on; cancelled, or none
// (the user chose to stay), the page kept it and nothing is stopped; another document of the
// page's own afterwards means it went on, and the question is over.
#include <cstdio>
#include <utility>

#include "platform/webview2/browser_window.h"
#include "platform/webview2/desktop_place.h"

namespace zaltor::platform::webview2 {
namespace {

constexpr wchar_t blank_page[] = L"about:blank";

std::string process_kind_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            return "navigateur";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            return "page";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            return "page (sans réponse)";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
            return "cadre";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
            return "utilitaire";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
            return "bac à sable";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
            return "GPU";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
        case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
            return "greffon";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED:
            break;
    }
    return "inconnu (" + std::to_string(static_cast<int>(kind)) + ")";
}

}  // namespace

void BrowserWindow::watch_page_process() {
    std::weak_ptr<BrowserWindow> weak = weak_self();
    EventRegistrationToken token{};
    view_->add_ProcessFailed(make_callback<ICoreWebView2ProcessFailedEventHandler>(
                                 IID_ICoreWebView2ProcessFailedEventHandler,
                                 [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                     if (auto self = weak.lock()) self->on_process_failed(args);
                                     return S_OK;
                                 })
                                 .get(),
                             &token);
}

void BrowserWindow::note_source() {
    LPWSTR raw = nullptr;
    if (view_ && SUCCEEDED(view_->get_Source(&raw)) && raw != nullptr) {
        std::wstring source = take_task_text(raw);
        if (source != blank_page && source != first_url_ && !source.empty())
            page_url_ = std::move(source);
    }
}

void BrowserWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind)) || hwnd_ == nullptr) return;
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        if (const auto& line = host_.parts().process.error_line) {
            line("[App] Fenêtre " + label() + " : le processus " + process_kind_name(kind) +
                 " du moteur s'est arrêté");
        }
    }
    auto keep = self();
    // Not from inside the engine's event: the handler may reload or close the view.
    auto later = [this, weak = weak_self()](void (BrowserWindow::*step)()) {
        (void)ui_thread().post([weak, step] {
            if (auto window = weak.lock(); window && window->hwnd_) ((*window).*step)();
        });
    };
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            return later(&BrowserWindow::view_lost);
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            if (std::exchange(page_end_posted_, true)) return;  // one end, told again
            return later(&BrowserWindow::page_gone_once);
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
            const auto now = std::chrono::steady_clock::now();
            const auto limit = host_.engine().page_unresponsive_limit;
            // Reports come every few seconds while the page does not answer: a gap longer
            // than the limit means it answered in between.
            if (!unresponsive_since_ || now - unresponsive_last_ > limit) unresponsive_since_ = now;
            unresponsive_last_ = now;
            if (now - *unresponsive_since_ >= limit && !std::exchange(page_end_posted_, true))
                later(&BrowserWindow::page_gone_once);
            return;
        }
        default:
            return;  // a frame's, or a process the engine makes again: the page stays
    }
}

void BrowserWindow::page_gone() {
    auto keep = self();
    unresponsive_since_.reset();
    // A close the page was asked about and could not answer: a dead page keeps nothing.
    if (asked_) return close_for(*asked_);
    page_dead_ = true;
    bridge_->page_gone();  // texts wait for the page loaded again
    auto pending = std::move(pending_evals_);
    for (auto& done : pending) {
        if (*done) std::exchange(*done, nullptr)(Status::failure(shell::page_gone_error));
    }
    if (host_.parts().window_events) {
        host_.parts().window_events(host_.app(), *this, {shell::WindowEventKind::page_gone});
    }
}

bool BrowserWindow::page_hung() const {
    // Reported lately: reports stop once the page answers again.
    return unresponsive_since_ && std::chrono::steady_clock::now() - unresponsive_last_ <=
                                      host_.engine().page_unresponsive_limit;
}

void BrowserWindow::page_gone_once() {
    page_end_posted_ = false;
    if (!page_dead_) page_gone();
}

void BrowserWindow::view_lost() {
    if (!view_) return;  // told already
    auto keep = self();
    host_.environment_lost(environment_.get());
    environment_.reset();
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    view_ready_ = false;
    view_failed_ = true;  // until reload_now makes it again
    page_gone();
}

void BrowserWindow::view_not_made() {
    if (!host_.running()) return;  // the start fails with it (webview2_shell.cpp)
    (void)ui_thread().post([weak = weak_self()] {
        if (auto window = weak.lock(); window && window->hwnd_ && !window->view_) {
            window->page_gone();
        }
    });
}

Status BrowserWindow::reload_now() {
    unresponsive_since_.reset();
    if (view_ready_ && view_) {
        page_dead_ = false;
        const HRESULT reloaded = view_->Reload();
        if (FAILED(reloaded)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(reloaded));
            return Status::failure(std::string("the page could not be reloaded (") + code + ")");
        }
        return Status::success();
    }
    // No view (its browser process ended, or it could not be made): a new one, from a new
    // environment, shows the page's last address.
    if (!view_failed_) return Status::success();  // already coming
    page_dead_ = false;
    view_failed_ = false;
    if (!page_url_.empty()) {
        with_view([url = page_url_](ICoreWebView2* view) {
            if (view) view->Navigate(url.c_str());
        });
    }
    create_view();
    return Status::success();
}

Status BrowserWindow::request_close_now(shell::CloseWay way) {
    // A page that cannot answer (gone, hung, no view yet) cannot keep the window: its user could
    // not close it.
    if (!page_may_keep_ || !view_ready_ || !view_ || page_dead_ || page_hung()) {
        close_for(way);
        return Status::success();
    }
    asked_ = way;  // the latest request decides what the close is for
    if (FAILED(view_->Navigate(close_page().c_str()))) close_for(way);
    return Status::success();
}

bool BrowserWindow::close_navigation_ended(ICoreWebView2NavigationCompletedEventArgs* args) {
    if (!asked_) return false;
    BOOL succeeded = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (args != nullptr && SUCCEEDED(args->get_IsSuccess(&succeeded)) && !succeeded)
        args->get_WebErrorStatus(&status);
    // Cancelled: the user chose to stay, or it is the end of a navigation of the page's own that
    // ours replaced. Either way the page has not let go; the question stands.
    if (!succeeded && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return true;
    LPWSTR raw = nullptr;
    const std::wstring source =
        view_ && SUCCEEDED(view_->get_Source(&raw)) && raw ? take_task_text(raw) : std::wstring();
    if (source != close_page()) {
        // Another document of the page's own: the page stayed and went on.
        asked_.reset();
        return false;
    }
    // Ours (loaded or failed): the page let go.
    const shell::CloseWay way = *asked_;
    (void)ui_thread().post([weak = weak_self(), way] {
        if (auto window = weak.lock(); window && window->hwnd_) window->close_for(way);
    });
    return true;
}

std::wstring BrowserWindow::close_page() const {
    return first_url_.empty() ? std::wstring(blank_page) : first_url_;
}

void BrowserWindow::close_for(shell::CloseWay way) {
    auto keep = self();
    asked_.reset();
    if (!close_request_.raise(host_, *this, way)) return;
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);  // the handler has had its say
}

// The frame's smallest size at the window's DPI, no larger than the largest work area.
void BrowserWindow::keep_minimum(MINMAXINFO* limits) const {
    if (limits == nullptr || hwnd_ == nullptr || (minimum_.width <= 0 && minimum_.height <= 0))
        return;
    std::vector<shell::Rect> areas;
    for (const WorkArea& area : work_areas()) areas.push_back(area.logical());
    const shell::Size usable = shell::usable_minimum(minimum_, areas);
    const int dpi = static_cast<int>(::GetDpiForWindow(hwnd_));
    limits->ptMinTrackSize.x = ::MulDiv(usable.width, dpi, 96);
    limits->ptMinTrackSize.y = ::MulDiv(usable.height, dpi, 96);
}

}  // namespace zaltor::platform::webview2
