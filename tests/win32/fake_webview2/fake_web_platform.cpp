/*
 * Lets a test act as the page for permission requests, script dialogs, zoom changes and navigation
 * ends. The shell's handlers are kept first; a FakeWebView method then builds an argument object,
 * invokes the handler through engine_.in_handler and hands the test what the shell answered. A
 * permission's answer is read from the arguments as soon as the handler returns. A dialog's answer
 * lives in a shared ScriptDialogSeen, because the shell may take a deferral and finish later.
 */
#include <utility>

#include "fake_webview2/fake_engine.h"

namespace zaltor::testing::fake_webview2 {

using platform::webview2::ComObject;
using platform::webview2::task_text;

namespace {

// Carries one request to the handler and its answer back: saves_ and state_ are public so that
// request_permission can read them after the call.
class FakePermissionArgs final : public ComObject<StubICoreWebView2PermissionRequestedEventArgs3> {
  public:
    FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri, bool newest)
        : ComObject(IID_ICoreWebView2PermissionRequestedEventArgs),
          kind_(kind),
          uri_(std::move(uri)),
          newest_(newest) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // With newest_ false the handler is not given the third interface, the one that declares
        // put_SavesInProfile. A null out skips this branch, so nothing is written through it here.
        if (out != nullptr && newest_ &&
            (IsEqualIID(riid, IID_ICoreWebView2PermissionRequestedEventArgs2) ||
             IsEqualIID(riid, IID_ICoreWebView2PermissionRequestedEventArgs3))) {
            *out = static_cast<ICoreWebView2PermissionRequestedEventArgs3*>(this);
            // The pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override {
        saves_ = saves != FALSE;
        return S_OK;
    }
    // Stays true unless the handler puts FALSE, so a handler that cannot reach the setter also
    // leaves true.
    bool saves_ = true;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        state_ = state;
        return S_OK;
    }
    // Still DEFAULT after the call when the handler put no state.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

  private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
    bool newest_;
};

// Keeps no permissions itself: they go into the view's FakeWebPlatform, so they outlast this
// object and are shared by each profile the view hands out. The engine and the view are held by
// plain reference and must outlive it.
class FakeProfile final : public ComObject<StubICoreWebView2Profile4> {
  public:
    FakeProfile(FakeEngine& engine, FakeWebPlatform& web)
        : ComObject(IID_ICoreWebView2Profile), engine_(engine), web_(web) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out != nullptr && IsEqualIID(riid, IID_ICoreWebView2Profile4)) {
            *out = static_cast<ICoreWebView2Profile4*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE SetPermissionState(
        COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin, COREWEBVIEW2_PERMISSION_STATE state,
        ICoreWebView2SetPermissionStateCompletedHandler* handler) override {
        engine_.called("SetPermissionState");
        if (origin == nullptr || std::wstring(origin).find(L"://") == std::wstring::npos)
            return E_INVALIDARG;
        // Recorded at once, before the completion handler runs. Setting the same kind and origin
        // again adds a second entry.
        web_.profile_permissions.push_back({kind, origin, state});
        ComPtr<ICoreWebView2SetPermissionStateCompletedHandler> held(handler);
        // The deferred call captures the engine through this local, not through this, since the
        // profile may be released before the call runs.
        FakeEngine& engine = engine_;
        // The closure's copy of held keeps the handler alive until it is invoked; without a
        // handler nothing is deferred.
        if (held)
            engine_.defer([&engine, held] { engine.in_handler([&] { held->Invoke(S_OK); }); });
        return S_OK;
    }

  private:
    FakeEngine& engine_;
    FakeWebPlatform& web_;
};

class FakeDeferral final : public ComObject<StubICoreWebView2Deferral> {
  public:
    FakeDeferral(FakeEngine& engine, std::shared_ptr<ScriptDialogSeen> seen)
        : ComObject(IID_ICoreWebView2Deferral), engine_(engine), seen_(std::move(seen)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        engine_.called("ICoreWebView2Deferral::Complete");
        // A second completion is reported to the engine, yet the shell still gets S_OK.
        if (seen_->completed) engine_.violation("a deferral was completed twice");
        seen_->completed = true;
        return S_OK;
    }

  private:
    FakeEngine& engine_;
    // Shared with the arguments and the test, so Complete() can be recorded after the event's
    // arguments are gone.
    std::shared_ptr<ScriptDialogSeen> seen_;
};

class FakeDialogArgs final : public ComObject<StubICoreWebView2ScriptDialogOpeningEventArgs> {
  public:
    FakeDialogArgs(FakeEngine& engine, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message,
                   std::wstring default_text, std::shared_ptr<ScriptDialogSeen> seen)
        : ComObject(IID_ICoreWebView2ScriptDialogOpeningEventArgs),
          engine_(engine),
          kind_(kind),
          message_(std::move(message)),
          default_text_(std::move(default_text)),
          seen_(std::move(seen)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(L"http://localhost:8001/");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
        *message = task_text(message_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Accept() override {
        engine_.called("Accept");
        // The order expected is Accept() first, then the deferral's Complete(), which lets the
        // page's script go on.
        if (seen_->completed) engine_.violation("a script dialog was accepted after its deferral");
        seen_->accepted = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
        *text = task_text(default_text_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
        engine_.called("put_ResultText");
        // A null text is recorded as empty; result_text_set tells that apart from a result that
        // was not put at all.
        seen_->result_text = text ? text : L"";
        seen_->result_text_set = true;
        return S_OK;
    }
    // The new deferral's first reference passes to the caller. Two deferrals of one dialog share
    // seen_, so completing both counts as completing twice.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        engine_.called("GetDeferral");
        seen_->deferred = true;
        *deferral = new FakeDeferral(engine_, seen_);
        return S_OK;
    }

  private:
    FakeEngine& engine_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring message_;
    std::wstring default_text_;
    std::shared_ptr<ScriptDialogSeen> seen_;
};

// The end of a navigation; a runtime older than ICoreWebView2NavigationCompletedEventArgs2
// answers only the first interface.
class FakeCompletedArgs final : public ComObject<StubICoreWebView2NavigationCompletedEventArgs2> {
  public:
    FakeCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS error, int status,
                      bool with_status)
        : ComObject(IID_ICoreWebView2NavigationCompletedEventArgs),
          success_(success),
          error_(error),
          status_(status),
          with_status_(with_status) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // With with_status_ false the second interface, which declares get_HttpStatusCode, is left
        // to the base class, so the caller has to manage without a status.
        if (out != nullptr && with_status_ &&
            IsEqualIID(riid, IID_ICoreWebView2NavigationCompletedEventArgs2)) {
            *out = static_cast<ICoreWebView2NavigationCompletedEventArgs2*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* error) override {
        *error = error_;
        return S_OK;
    }
    // The id is the same for each navigation, so a handler cannot tell two of them apart by it.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
        *status = status_;
        return S_OK;
    }

  private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS error_;
    int status_;
    bool with_status_;
};

}  // namespace

// Each call makes a new profile object, and its first reference belongs to the caller.
HRESULT FakeWebView::get_Profile(ICoreWebView2Profile** profile) {
    engine_.called("get_Profile");
    if (profile == nullptr) return E_POINTER;
    *profile = new FakeProfile(engine_, web);
    return S_OK;
}

// One handler is kept at a time: a second subscription replaces the first.
HRESULT FakeWebView::add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                             EventRegistrationToken* token) {
    engine_.called("add_PermissionRequested");
    web.on_permission = ComPtr<ICoreWebView2PermissionRequestedEventHandler>(handler);
    token->value = 6;
    return S_OK;
}

HRESULT FakeWebView::add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                             EventRegistrationToken* token) {
    engine_.called("add_ScriptDialogOpening");
    web.on_dialog = ComPtr<ICoreWebView2ScriptDialogOpeningEventHandler>(handler);
    token->value = 7;
    return S_OK;
}

COREWEBVIEW2_PERMISSION_STATE FakeWebView::request_permission(COREWEBVIEW2_PERMISSION_KIND kind,
                                                              const std::wstring& requester) {
    // Without a subscriber the answer is DEFAULT, and web.saved_in_profile keeps the value of the
    // request before.
    if (!web.on_permission) return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    // adopt takes over the reference that new starts with, so the arguments live on after the
    // handler and can be read below.
    auto args = ComPtr<FakePermissionArgs>::adopt(new FakePermissionArgs(kind, requester, newest_));
    engine_.in_handler([&] { web.on_permission->Invoke(this, args.get()); });
    web.saved_in_profile = args->saves_;
    return args->state_;
}

// The result may still be open on return: deferred true with completed false means the shell will
// answer later, and the test sees that through the same object. With no subscriber every flag
// stays false.
std::shared_ptr<ScriptDialogSeen> FakeWebView::open_script_dialog(
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
    const std::wstring& default_text) {
    auto seen = std::make_shared<ScriptDialogSeen>();
    if (!web.on_dialog) return seen;
    auto args = ComPtr<FakeDialogArgs>::adopt(
        new FakeDialogArgs(engine_, kind, message, default_text, seen));
    engine_.in_handler([&] { web.on_dialog->Invoke(this, args.get()); });
    return seen;
}

void FakeWebView::zoom_by_user(double level) {
    // Stored before the handler runs, so web.zoom_factor already holds the new level during the
    // call. zooms_put is left alone, as it lists only what the shell put.
    web.zoom_factor = level;
    // Sender and arguments are null, so the handler must get the level elsewhere.
    if (web.on_zoom) engine_.in_handler([&] { web.on_zoom->Invoke(nullptr, nullptr); });
}

// Unlike complete_navigation, this takes the address, error and status from the test, and source
// changes even when success is false.
void FakeWebView::finish_navigation(const std::wstring& uri, bool success,
                                    COREWEBVIEW2_WEB_ERROR_STATUS error, int http_status,
                                    bool with_status) {
    source = uri;
    auto args = ComPtr<FakeCompletedArgs>::adopt(
        new FakeCompletedArgs(success, error, http_status, with_status));
    // The subscribers are called in turn with the same arguments object, each inside its own
    // in_handler.
    for (const auto& handler : on_completed_) {
        engine_.in_handler([&] { handler->Invoke(this, args.get()); });
    }
}

}  // namespace zaltor::testing::fake_webview2
