/*
 * Plays the WebView2 engine for the shell in memory, keeping what the shell asked for in lists
 * that a test reads afterwards. The shell enters through the Engine that engine() returns: its
 * environment makes controllers, and each controller holds the view on which scripts, messages and
 * navigations are recorded. Results are not handed over inside the call but queued with defer(),
 * and finish_pending() runs them in order, so the test has to pump it. In the other direction the
 * test plays the page with post_from_page(), request(), press_key() and the like, which call the
 * handlers the shell registered before they return. Broken engine rules are noted with violation()
 * while the call carries on, so that a test can report them together at its end.
 */
#include "fake_webview2/fake_engine.h"

#include <regex>

#include "platform/win32/wide.h"

namespace zaltor::testing::fake_webview2 {

using platform::webview2::ComObject;
using platform::webview2::make_callback;
using platform::webview2::take_task_text;
using platform::webview2::task_text;

namespace {

// Copies the whole stream, whatever position its writer left it at, by rewinding first. A null
// stream, which a response without a body may have, gives an empty string.
std::string read_stream(IStream* stream) {
    std::string bytes;
    if (stream == nullptr) return bytes;
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG got = 0;
    // Read also reports success at the end of the stream, so the zero count is what ends the loop
    // there; a failure ends it too and keeps the bytes read so far.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

// Keeps its own copy of all it was made from, the body included, so the shell may release its
// stream at once. The fields are public because FakeWebView::request() reads them directly instead
// of through the COM getters.
class FakeResponse final : public ComObject<StubICoreWebView2WebResourceResponse> {
  public:
    FakeResponse(std::string body, int status, std::wstring reason, std::wstring headers)
        : ComObject(IID_ICoreWebView2WebResourceResponse),
          body(std::move(body)),
          status(status),
          reason(std::move(reason)),
          headers(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* code) override {
        *code = status;
        return S_OK;
    }
    std::string body;
    int status;
    std::wstring reason;
    std::wstring headers;
};

// The controller of one view. It holds a reference to the view and writes what the shell does into
// the view's own fields, so a test needs to look at the view alone.
class FakeController final : public ComObject<StubICoreWebView2Controller> {
  public:
    FakeController(FakeEngine& engine, FakeWebView* view)
        : ComObject(IID_ICoreWebView2Controller), engine_(engine), view_(view) {}
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        engine_.called("get_CoreWebView2");
        *out = view_.get();
        // A COM out pointer carries a reference of its own for the caller to release; without this
        // the caller's release would take away the one view_ holds.
        view_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        engine_.called("put_Bounds");
        // Each size is appended, not overwritten, so a test can see how often and in which order
        // the bounds were set.
        view_->bounds.push_back(bounds);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        engine_.called("put_IsVisible");
        view_->visible = visible != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        engine_.called("MoveFocus");
        // Goes in the same log as the "navigate" and "script" entries, which makes the order of
        // focus against those visible.
        view_->log.push_back(L"focus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        engine_.called("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken*) override {
        engine_.called("add_AcceleratorKeyPressed");
        view_->on_key = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>(handler);
        return S_OK;
    }
    // An in-range level, as the real engine takes it: applied at once, no ZoomFactorChanged.
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* level) override {
        engine_.called("get_ZoomFactor");
        *level = view_->web.zoom_factor;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double level) override {
        engine_.called("put_ZoomFactor");
        // Refused before anything is stored: a level of 0 or -1 leaves the current factor as it
        // was and does not appear in zooms_put.
        if (level <= 0) return E_INVALIDARG;
        view_->web.zoom_factor = level;
        view_->web.zooms_put.push_back(level);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken*) override {
        engine_.called("add_ZoomFactorChanged");
        view_->web.on_zoom = ComPtr<ICoreWebView2ZoomFactorChangedEventHandler>(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        engine_.called("Close");
        // Just a mark: the object stays readable, so a test that still holds the view can check
        // that it was closed after its window is gone.
        view_->closed = true;
        return S_OK;
    }

  private:
    FakeEngine& engine_;
    ComPtr<FakeWebView> view_;
};

// The arguments of one key event. press_key() makes them, lets the shell's handler read them, and
// then reads handled_ back as the answer.
class FakeKeyArgs final : public ComObject<StubICoreWebView2AcceleratorKeyPressedEventArgs> {
  public:
    FakeKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool alt, bool repeat)
        : ComObject(IID_ICoreWebView2AcceleratorKeyPressedEventArgs), kind_(kind), key_(key) {
        status_.IsMenuKeyDown = alt;
        status_.WasKeyDown = repeat;
        status_.RepeatCount = 1;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    // Starts as FALSE, so a handler that returns without calling put_Handled leaves the key to the
    // page.
    BOOL handled_ = FALSE;

  private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status_{};
};

class FakeScriptException final : public ComObject<StubICoreWebView2ScriptException> {
  public:
    FakeScriptException() : ComObject(IID_ICoreWebView2ScriptException) {}
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* value) override {
        *value = task_text(L"Uncaught Error: thrown by the page");
        return S_OK;
    }
};

// What ExecuteScriptWithResult reports: a thrown script is no success, with its exception.
class FakeScriptResult final : public ComObject<StubICoreWebView2ExecuteScriptResult> {
  public:
    explicit FakeScriptResult(bool threw)
        : ComObject(IID_ICoreWebView2ExecuteScriptResult), threw_(threw) {}
    HRESULT STDMETHODCALLTYPE get_Succeeded(BOOL* value) override {
        *value = threw_ ? FALSE : TRUE;
        return S_OK;
    }
    // The text is "null" whether or not the script threw; get_Succeeded and get_Exception are what
    // tell the two cases apart.
    HRESULT STDMETHODCALLTYPE get_ResultAsJson(LPWSTR* json) override {
        *json = task_text(L"null");
        return S_OK;
    }
    // The new object's first reference passes to the caller, who has to release it. A script that
    // did not throw gives a null exception together with S_OK.
    HRESULT STDMETHODCALLTYPE get_Exception(ICoreWebView2ScriptException** exception) override {
        *exception = threw_ ? new FakeScriptException() : nullptr;
        return S_OK;
    }

  private:
    const bool threw_;
};

}  // namespace

class FakeEnvironment final : public ComObject<StubICoreWebView2Environment> {
  public:
    explicit FakeEnvironment(FakeEngine& engine)
        : ComObject(IID_ICoreWebView2Environment), engine_(engine) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        engine_.called("CreateCoreWebView2Controller");
        // The engine keeps one current environment, replaced each time a new one is created. A
        // shell that still asks an older one is noted here, and the request is served all the
        // same.
        if (engine_.environment_.get() != this) {
            engine_.violation("a view was asked of an environment whose browser process ended");
        }
        // The shell may drop its handler as soon as this call returns; the copy captured below
        // keeps it alive until the completion has run.
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
        // The completion captures the engine and not this environment, which may be released
        // before the queue is run. The engine itself has to outlive its queue.
        FakeEngine& engine = engine_;
        engine_.defer([&engine, parent, held] {
            // The result is looked up when the completion runs, not when the view was asked for,
            // so a test may still change it in between. A failure makes no view and passes a null
            // controller.
            if (FAILED(engine.controller_result())) {
                engine.in_handler([&] { held->Invoke(engine.controller_result(), nullptr); });
                return;
            }
            auto view = ComPtr<FakeWebView>::adopt(new FakeWebView(engine));
            // Registered before the handler is invoked, so view_for() already finds the view for
            // whatever the shell does inside that handler.
            engine.add_view(parent, view.get());
            auto controller = ComPtr<FakeController>::adopt(new FakeController(engine, view.get()));
            engine.in_handler([&] { held->Invoke(S_OK, controller.get()); });
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        // The reason and headers may be null and then become empty texts, as a std::wstring must
        // not be built from a null pointer.
        engine_.called("CreateWebResourceResponse");
        *response = new FakeResponse(read_stream(content), status, reason ? reason : L"",
                                     headers ? headers : L"");
        return S_OK;
    }

  private:
    FakeEngine& engine_;
};

namespace {

// A message as the page would send it. The source is whatever address the test gave, which is how
// a test posts the same text from an admitted origin and from a foreign one.
class FakeMessageArgs final : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs> {
  public:
    FakeMessageArgs(std::wstring source, std::wstring text)
        : ComObject(IID_ICoreWebView2WebMessageReceivedEventArgs),
          source_(std::move(source)),
          text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = task_text(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = task_text(text_);
        return S_OK;
    }

  private:
    std::wstring source_;
    std::wstring text_;
};

class FakeRequest final : public ComObject<StubICoreWebView2WebResourceRequest> {
  public:
    explicit FakeRequest(std::wstring uri)
        : ComObject(IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(uri_);
        return S_OK;
    }

  private:
    std::wstring uri_;
};

// One request for a resource and the answer to it. The handlers of a request share this object, so
// the last response put is the one that counts, and none put means unanswered.
class FakeResourceArgs final : public ComObject<StubICoreWebView2WebResourceRequestedEventArgs> {
  public:
    explicit FakeResourceArgs(std::wstring uri)
        : ComObject(IID_ICoreWebView2WebResourceRequestedEventArgs),
          request_(
              ComPtr<ICoreWebView2WebResourceRequest>::adopt(new FakeRequest(std::move(uri)))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = request_.get();
        request_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    }
    ComPtr<ICoreWebView2WebResourceResponse> response_;

  private:
    ComPtr<ICoreWebView2WebResourceRequest> request_;
};

class FakeNewWindowArgs final : public ComObject<StubICoreWebView2NewWindowRequestedEventArgs> {
  public:
    explicit FakeNewWindowArgs(std::wstring uri)
        : ComObject(IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    BOOL handled_ = FALSE;

  private:
    std::wstring uri_;
};

}  // namespace

// The thread that constructs the engine is taken as the UI thread, and called() measures later
// calls against it. Construct it on the thread that will run the shell's windows.
FakeEngine::FakeEngine() : ui_thread_(::GetCurrentThreadId()) {}
FakeEngine::~FakeEngine() = default;

// The functions in the returned Engine capture this object, so it has to stay alive and in place
// for as long as the shell may use them.
platform::webview2::Engine FakeEngine::engine(std::size_t piece_bytes) {
    return {
        .create_environment =
            [this](const std::wstring& user_data, ICoreWebView2EnvironmentOptions* options,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) {
                called("CreateCoreWebView2EnvironmentWithOptions");
                ++environments_created_;
                user_data_folder_ = user_data;
                if (auto schemes = ComPtr<ICoreWebView2EnvironmentOptions>(options)
                                       .query<ICoreWebView2EnvironmentOptions4>(
                                           IID_ICoreWebView2EnvironmentOptions4)) {
                    UINT32 count = 0;
                    ICoreWebView2CustomSchemeRegistration** list = nullptr;
                    if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &list))) {
                        for (UINT32 i = 0; i < count; ++i) {
                            LPWSTR name = nullptr;
                            list[i]->get_SchemeName(&name);
                            // Each round overwrites the name, so with several registrations the
                            // last one's stays. With options that lack the scheme interface, or
                            // with an empty list, the earlier value is left alone.
                            scheme_registered_ = take_task_text(name);
                            // The caller owns both a reference to each registration and the array
                            // that holds them, so each element is released here and the array is
                            // freed after the loop.
                            list[i]->Release();
                        }
                        ::CoTaskMemFree(list);
                    }
                }
                ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(created);
                defer([this, held] {
                    // Asked when the completion runs, so an outcome that changes with time counts
                    // as it stands then. A failed start leaves environment_ as it was and passes
                    // null to the handler.
                    if (const HRESULT outcome = environment_outcome(); FAILED(outcome)) {
                        in_handler([&] { held->Invoke(outcome, nullptr); });
                        return;
                    }
                    // Stored before the handler is invoked: the shell may ask for its view right
                    // inside that handler, and CreateCoreWebView2Controller compares the asked
                    // environment with this one.
                    environment_ =
                        ComPtr<ICoreWebView2Environment>::adopt(new FakeEnvironment(*this));
                    in_handler([&] { held->Invoke(S_OK, environment_.get()); });
                });
                return S_OK;
            },
        .open_externally = [this](const std::wstring& url) { opened_.push_back(url); },
        .set_application_id = {},  // the process's own stays untouched
        .send_input = {},          // none: a test that needs them records them
        .user_data_folder = {},
        .piece_bytes = piece_bytes,
    };
}

// Notes a call from a wrong thread under the method's name and returns normally, so the caller
// goes on and the test fails at its end with the full list.
void FakeEngine::called(const char* method) {
    if (::GetCurrentThreadId() != ui_thread_) {
        violation(std::string(method) + " called off the UI thread");
    }
}

// While document_scripts_late_ is set, completions are held apart from the queue and
// finish_pending() does not reach them. A test can thereby keep the shell waiting until
// complete_document_scripts().
void FakeEngine::defer_document_script(std::function<void()> completion) {
    if (document_scripts_late_) {
        late_document_scripts_.push_back(std::move(completion));
    } else {
        defer(std::move(completion));
    }
}

void FakeEngine::complete_document_scripts() {
    // Taken out of the member first: scripts that the shell registers while finish_pending() runs
    // below then start a new list, and with the late mode still set they wait for the next call.
    auto late = std::move(late_document_scripts_);
    for (auto& completion : late) defer(std::move(completion));
    finish_pending();
}

void FakeEngine::finish_pending() {
    // The real engine delivers completions from the message loop, never inside one of its own
    // handlers: a shell that waits there for one waits for ever.
    if (handlers_on_stack_ > 0) {
        // Being pumped inside a handler is no violation by itself, only with a completion waiting.
        // The queue is left untouched and runs at the next call outside the handlers.
        if (!pending_.empty()) violation("a completion was awaited inside an engine handler");
        return;
    }
    // Runs until the queue is empty, including what the completions add. For example, the
    // environment's completion leads the shell to ask for a view, and that view's completion runs
    // in this same call.
    while (!pending_.empty()) {
        auto next = std::move(pending_.front());
        // Removed before it runs, because a completion may queue others or lead back into this
        // method, which would otherwise run the same one twice.
        pending_.pop_front();
        next();
    }
}

FakeWebView* FakeEngine::view_for(HWND hwnd) const {
    // The latest: a window whose view was made again shows the new one.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        if (it->first == hwnd) return it->second.get();
    }
    // Null for a window that has no view yet, which is why tests pump until this returns one.
    return nullptr;
}

HRESULT FakeWebView::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    // Each later ICoreWebView2 interface extends the earlier ones, so one ICoreWebView2_22 pointer
    // can answer all four ids. With newest_ unset they go on to the base class, as on an older
    // runtime.
    const bool newer =
        IsEqualIID(riid, IID_ICoreWebView2_21) || IsEqualIID(riid, IID_ICoreWebView2_22) ||
        IsEqualIID(riid, IID_ICoreWebView2_11) || IsEqualIID(riid, IID_ICoreWebView2_13);
    if (newer && newest_) {
        *out = static_cast<ICoreWebView2_22*>(this);
        AddRef();
        return S_OK;
    }
    // Every runtime the shell supports has downloads (ICoreWebView2_4), and what comes before
    // them (ICoreWebView2_2's responses and environment).
    if (IsEqualIID(riid, IID_ICoreWebView2_4) || IsEqualIID(riid, IID_ICoreWebView2_2)) {
        *out = static_cast<ICoreWebView2_4*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, out);
}

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** out) {
    engine_.called("get_Settings");
    if (out == nullptr) return E_POINTER;
    *out = settings_.get();
    settings_->AddRef();
    return S_OK;
}

HRESULT FakeWebView::Navigate(LPCWSTR uri) {
    engine_.called("Navigate");
    // Covers two cases: with two scripts added and one completed, 1 < 2 is a violation; with none
    // added, 0 < 0 is false and the empty() test catches it.
    if (document_scripts_done < document_scripts.size() || document_scripts.empty()) {
        engine_.violation("navigated before the document scripts were registered");
    }
    // Recorded at the call, so an address stays in this list even if the shell's own rule cancels
    // it later; cancelled_navigations then holds it as well.
    navigations.emplace_back(uri);
    log.push_back(L"navigate " + std::wstring(uri));
    // The engine raises NavigationStarting later, from its message loop; a navigation of the
    // host's own is the user's, as WebView2 counts it.
    ComPtr<FakeWebView> self(this);
    // The view is kept alive by self, and the address is copied because the caller's pointer need
    // not outlast the call. start_navigation() returns true when the navigation was cancelled.
    engine_.defer([self, uri = std::wstring(uri)] {
        if (self->start_navigation({uri, true})) self->cancelled_navigations.push_back(uri);
    });
    return S_OK;
}

// A script that throws is reported as a success with "null", as the real engine does.
HRESULT FakeWebView::ExecuteScript(LPCWSTR script,
                                   ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    engine_.called("ExecuteScript");
    scripts.emplace_back(script);
    log.push_back(L"script " + std::wstring(script));
    // Without a handler the script is recorded and nothing is queued, since nobody waits for its
    // result.
    if (handler != nullptr) {
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> held(handler);
        // Taken at the call, unlike the controller's result: changing script_result() afterwards
        // does not affect a script already asked for.
        const HRESULT result = engine_.script_result();
        FakeEngine& engine = engine_;
        engine_.defer(
            [&engine, held, result] { engine.in_handler([&] { held->Invoke(result, L"null"); }); });
    }
    return S_OK;
}

HRESULT FakeWebView::ExecuteScriptWithResult(
    LPCWSTR script, ICoreWebView2ExecuteScriptWithResultCompletedHandler* handler) {
    engine_.called("ExecuteScriptWithResult");
    scripts.emplace_back(script);
    log.push_back(L"script " + std::wstring(script));
    // Checked after the recording, so a refused script still shows in scripts and log.
    if (handler == nullptr) return E_INVALIDARG;
    ComPtr<ICoreWebView2ExecuteScriptWithResultCompletedHandler> held(handler);
    const HRESULT result = engine_.script_result();
    const bool threw = engine_.script_throws();
    FakeEngine& engine = engine_;
    engine_.defer([&engine, held, result, threw] {
        auto outcome = ComPtr<FakeScriptResult>::adopt(new FakeScriptResult(threw));
        // A failed call passes a null result object, while a script that threw comes with a
        // success code and an object whose get_Succeeded says FALSE. The shell has to tell these
        // two apart.
        engine.in_handler(
            [&] { held->Invoke(result, SUCCEEDED(result) ? outcome.get() : nullptr); });
    });
    return S_OK;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    engine_.called("AddScriptToExecuteOnDocumentCreated");
    document_scripts.emplace_back(script);
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(handler);
    // The id follows the order of registration: the first script is "script-1".
    const std::wstring id = L"script-" + std::to_wstring(document_scripts.size());
    ComPtr<FakeWebView> self(this);
    FakeEngine& engine = engine_;
    engine_.defer_document_script([&engine, self, held, id] {
        // Counted before the handler is invoked, so a shell that navigates from inside the last
        // script's handler passes the check in Navigate(). The count rises without a handler too.
        ++self->document_scripts_done;
        if (held) engine.in_handler([&] { held->Invoke(S_OK, id.c_str()); });
    });
    return S_OK;
}

HRESULT FakeWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
    engine_.called("add_WebMessageReceived");
    // A later registration replaces this handler, whereas those for resources, loading and
    // completion are collected in lists and all run. The token is a fixed number for each kind of
    // event.
    on_message_ = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>(handler);
    token->value = 1;
    return S_OK;
}

HRESULT FakeWebView::PostWebMessageAsString(LPCWSTR text) {
    engine_.called("PostWebMessageAsString");
    // Stored piece by piece as sent, with the leading mark; delivered() puts the pieces together.
    posted.emplace_back(text);
    return S_OK;
}

HRESULT FakeWebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    engine_.called("AddWebResourceRequestedFilter");
    // The context is kept as a suffix, so a filter for documents alone reads as its address
    // followed by " documents", and one for any other context as the bare address.
    resource_filters.push_back(context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                                   ? std::wstring(uri) + L" documents"
                                   : std::wstring(uri));
    return S_OK;
}

HRESULT FakeWebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    engine_.called("AddWebResourceRequestedFilterWithRequestSourceKinds");
    // Other source kinds are refused and leave no entry, so a filter that would miss some sources
    // cannot look like a complete one.
    if (kinds != COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL) return E_INVALIDARG;
    resource_filters.push_back(std::wstring(uri) + L" from every source");
    return S_OK;
}

HRESULT FakeWebView::add_WebResourceRequested(
    ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
    engine_.called("add_WebResourceRequested");
    on_resource_.emplace_back(handler);
    token->value = 2;
    return S_OK;
}

HRESULT FakeWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                            EventRegistrationToken* token) {
    engine_.called("add_NewWindowRequested");
    on_new_window_ = ComPtr<ICoreWebView2NewWindowRequestedEventHandler>(handler);
    token->value = 3;
    return S_OK;
}

HRESULT FakeWebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                        EventRegistrationToken* token) {
    engine_.called("add_ContentLoading");
    on_loading_.emplace_back(handler);
    token->value = 4;
    return S_OK;
}

HRESULT FakeWebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                             EventRegistrationToken* token) {
    engine_.called("add_NavigationCompleted");
    on_completed_.emplace_back(handler);
    token->value = 5;
    return S_OK;
}

// Invokes the shell's handler before returning, while completions it asked for still wait for
// finish_pending(). False means that no handler was registered, not that the shell refused the
// message.
bool FakeWebView::post_from_page(const std::wstring& source, const std::wstring& text) {
    if (!on_message_) return false;
    auto args =
        ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::adopt(new FakeMessageArgs(source, text));
    engine_.in_handler([&] { on_message_->Invoke(this, args.get()); });
    return true;
}

// Asks the shell for a resource as a page's load would and returns a copy of the answer. With no
// handler, or none that put a response, the result is a default ServedResource.
ServedResource FakeWebView::request(const std::wstring& uri) {
    ServedResource served;
    if (on_resource_.empty()) return served;
    auto args = ComPtr<FakeResourceArgs>::adopt(new FakeResourceArgs(uri));
    for (const auto& handler : on_resource_) {
        engine_.in_handler([&] { handler->Invoke(this, args.get()); });
    }
    if (!args->response_) return served;
    // This cast relies on the response having come from CreateWebResourceResponse(), which makes
    // FakeResponse objects; a response of another class must not be put here.
    auto* response = static_cast<FakeResponse*>(args->response_.get());
    served = {true, response->status, response->reason, response->headers, response->body};
    return served;
}

// True when the shell marked the request as handled, which tells the engine to open no window of
// its own. Without a handler it is false.
bool FakeWebView::ask_new_window(const std::wstring& uri) {
    if (!on_new_window_) return false;
    auto args = ComPtr<FakeNewWindowArgs>::adopt(new FakeNewWindowArgs(uri));
    engine_.in_handler([&] { on_new_window_->Invoke(this, args.get()); });
    return args->handled_ == TRUE;
}

bool FakeWebView::press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key, bool alt,
                            bool repeat) {
    if (!on_key) return false;
    auto args = ComPtr<FakeKeyArgs>::adopt(new FakeKeyArgs(kind, virtual_key, alt, repeat));
    // The sender is null here, so the shell's handler has to work from the arguments alone.
    engine_.in_handler([&] { on_key->Invoke(nullptr, args.get()); });
    return args->handled_ == TRUE;
}

// Tells the shell that a new document is loading. The test calls it at the moment it chooses, as
// Navigate() raises no such event, and the handlers get null arguments.
void FakeWebView::content_loading() {
    for (const auto& handler : on_loading_) {
        engine_.in_handler([&] { handler->Invoke(this, nullptr); });
    }
}

void FakeWebView::navigation_completed() {
    for (const auto& handler : on_completed_) {
        engine_.in_handler([&] { handler->Invoke(this, nullptr); });
    }
}

// Finds the key in the scripts the shell registered, as the page's bridge would receive it: a
// script containing `)("0a1f", ` gives 0a1f. The first match wins, and the result is empty before
// such a script is added.
std::string FakeWebView::bridge_key() const {
    // The bridge's function is applied to the key first: `)("<key>", `.
    static const std::wregex key(LR"re(\)\("([0-9a-f]+)", )re");
    for (const auto& script : document_scripts) {
        std::wsmatch match;
        if (std::regex_search(script, match, key)) {
            return platform::win32::narrow(match[1].str()).value_or("");
        }
    }
    return {};
}

// Rebuilds the texts from their pieces. The first character of a piece is a mark: '+' says more
// follows, any other ends the text. So "+ab", "+cd" and "-ef" give the single text "abcdef", and a
// text whose last piece has not come yet is left out.
std::vector<std::string> FakeWebView::delivered() const {
    std::vector<std::string> texts;
    std::wstring current;
    for (const auto& piece : posted) {
        if (piece.empty()) continue;
        current += piece.substr(1);
        if (piece[0] == L'+') continue;
        // Converted once the text is whole: a cut may fall between the two halves of a surrogate
        // pair, which could not be converted piece by piece.
        texts.push_back(platform::win32::narrow(current).value_or("(not UTF-16)"));
        current.clear();
    }
    return texts;
}

}  // namespace zaltor::testing::fake_webview2
