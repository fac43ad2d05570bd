// The fake engine's processes: a user-data folder held for a while, the browser process ending,
// a view's processes failing as ProcessFailed reports them, reloads, and the end of a navigation
// as the page's beforeunload decides it.
#include "fake_webview2/fake_engine.h"

namespace zaltor::testing::fake_webview2 {

using platform::webview2::ComObject;
using platform::webview2::task_text;

namespace {

class FakeProcessFailedArgs final : public ComObject<StubICoreWebView2ProcessFailedEventArgs> {
  public:
    explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : ComObject(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

  private:
    const COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class FakeNavigationArgs final : public ComObject<StubICoreWebView2NavigationCompletedEventArgs> {
  public:
    explicit FakeNavigationArgs(bool succeeded)
        : ComObject(IID_ICoreWebView2NavigationCompletedEventArgs), succeeded_(succeeded) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* succeeded) override {
        *succeeded = succeeded_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = succeeded_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                             : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }

  private:
    const bool succeeded_;
};

}  // namespace

void FakeEngine::hold_user_data_folder(HRESULT result, std::chrono::milliseconds hold) {
    held_result_ = result;
    held_until_ = std::chrono::steady_clock::now() + hold;
}

HRESULT FakeEngine::environment_outcome() const {
    if (FAILED(held_result_) && std::chrono::steady_clock::now() < held_until_) return held_result_;
    return environment_result_;
}

void FakeEngine::end_browser_process() {
    // The environment made before is of no use any more: a view asked of it is a violation.
    environment_ = nullptr;
    const auto views = views_;
    for (const auto& [hwnd, view] : views) {
        if (view->closed) continue;
        view->closed = true;  // the engine closes the view itself
        view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    }
}

HRESULT FakeWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                       EventRegistrationToken* token) {
    engine_.called("add_ProcessFailed");
    on_process_failed_ = ComPtr<ICoreWebView2ProcessFailedEventHandler>(handler);
    token->value = 6;
    return S_OK;
}

HRESULT FakeWebView::get_Source(LPWSTR* uri) {
    engine_.called("get_Source");
    if (uri == nullptr) return E_POINTER;
    *uri = task_text(!source.empty()       ? source
                     : navigations.empty() ? std::wstring(L"about:blank")
                                           : navigations.back());
    return S_OK;
}

HRESULT FakeWebView::Reload() {
    engine_.called("Reload");
    if (closed) return E_ABORT;  // a closed view does nothing
    ++reloads;
    log.emplace_back(L"reload");
    return S_OK;
}

bool FakeWebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (!on_process_failed_) return false;
    auto args = ComPtr<FakeProcessFailedArgs>::adopt(new FakeProcessFailedArgs(kind));
    engine_.in_handler([&] { on_process_failed_->Invoke(this, args.get()); });
    return true;
}

void FakeWebView::complete_navigation(bool succeeded) {
    // Completed, the view shows the document navigated to.
    if (succeeded && !navigations.empty()) source = navigations.back();
    auto args = ComPtr<FakeNavigationArgs>::adopt(new FakeNavigationArgs(succeeded));
    for (const auto& handler : on_completed_) {
        engine_.in_handler([&] { handler->Invoke(this, args.get()); });
    }
}

}  // namespace zaltor::testing::fake_webview2
