// The fake web view's navigations, responses and context menus: the argument objects of
// NavigationStarting, WebResourceResponseReceived and ContextMenuRequested, and what the shell
// did with them.
#include "fake_webview2/fake_engine.h"

namespace zaltor::testing::fake_webview2 {

using platform::webview2::ComObject;
using platform::webview2::task_text;

namespace {

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// Header names are matched without regard to case, as HTTP's are.
const std::pair<std::wstring, std::wstring>* find_header(const Headers& headers, LPCWSTR name) {
    // The first match wins when a name occurs more than once. The returned pointer points into
    // `headers`, so it is good only while that vector lives unchanged.
    for (const auto& header : headers) {
        if (::lstrcmpiW(header.first.c_str(), name) == 0) return &header;
    }
    return nullptr;
}

// A request's or a response's headers: the two interfaces read alike.
template <typename Stub>
class FakeHeaders final : public ComObject<Stub> {
  public:
    // The stub type and the id must name the same interface, since the id is what the object
    // answers to as a COM object.
    FakeHeaders(const IID& iid, Headers headers)
        : ComObject<Stub>(iid), headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        // A missing header gives null and E_INVALIDARG, while a header with an empty value is
        // found and gives S_OK. Callers can tell the two apart by the result.
        const auto* found = find_header(headers_, name);
        *value = found ? task_text(found->second) : nullptr;
        return found ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        *value = find_header(headers_, name) != nullptr;
        return S_OK;
    }

  private:
    Headers headers_;
};

// One navigation as the handler sees it. The getters read a private copy of the PageNavigation,
// and the handler's answer comes back through cancel_, which start_navigation reads afterwards.
class FakeNavigationArgs final : public ComObject<StubICoreWebView2NavigationStartingEventArgs3> {
  public:
    explicit FakeNavigationArgs(PageNavigation navigation)
        : ComObject(IID_ICoreWebView2NavigationStartingEventArgs),
          navigation_(std::move(navigation)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // The constructor registers the first version of the interface, so the second and third
        // are answered here. One pointer serves both, because the third version derives from the
        // second.
        if (IsEqualIID(riid, IID_ICoreWebView2NavigationStartingEventArgs2) ||
            IsEqualIID(riid, IID_ICoreWebView2NavigationStartingEventArgs3)) {
            *out = static_cast<ICoreWebView2NavigationStartingEventArgs3*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(navigation_.uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = navigation_.user_initiated ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        *value = navigation_.redirected ? TRUE : FALSE;
        return S_OK;
    }
    // Each call makes a new headers object with its own copy, and the caller owns the reference it
    // comes with. It stays usable after these arguments are gone.
    HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = new FakeHeaders<StubICoreWebView2HttpRequestHeaders>(
            IID_ICoreWebView2HttpRequestHeaders, navigation_.headers);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override {
        *kind = navigation_.kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    // Public so that start_navigation can read it directly. It starts as FALSE: a handler that
    // does not touch it lets the navigation go on.
    BOOL cancel_ = FALSE;

  private:
    PageNavigation navigation_;
};

// The response's status and headers. Unlike the navigation's request headers, the headers object
// is built once, and each get_Headers call hands out another reference to it.
class FakeResponseView final : public ComObject<StubICoreWebView2WebResourceResponseView> {
  public:
    explicit FakeResponseView(const ResponseSeen& response)
        : ComObject(IID_ICoreWebView2WebResourceResponseView),
          status_(response.status),
          headers_(ComPtr<ICoreWebView2HttpResponseHeaders>::adopt(
              new FakeHeaders<StubICoreWebView2HttpResponseHeaders>(
                  IID_ICoreWebView2HttpResponseHeaders, response.headers))) {}
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        *headers = headers_.get();
        headers_->AddRef();
        return S_OK;
    }

  private:
    int status_;
    ComPtr<ICoreWebView2HttpResponseHeaders> headers_;
};

// Carries the address alone, which lets a handler match the response to what was asked for.
class FakeSentRequest final : public ComObject<StubICoreWebView2WebResourceRequest> {
  public:
    explicit FakeSentRequest(std::wstring uri)
        : ComObject(IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(uri_);
        return S_OK;
    }

  private:
    std::wstring uri_;
};

// Pairs the request and the response of one ResponseSeen. Both are built up front from copies, so
// the handler may keep them after receive_response has returned.
class FakeResponseArgs final
    : public ComObject<StubICoreWebView2WebResourceResponseReceivedEventArgs> {
  public:
    explicit FakeResponseArgs(const ResponseSeen& response)
        : ComObject(IID_ICoreWebView2WebResourceResponseReceivedEventArgs),
          request_(
              ComPtr<ICoreWebView2WebResourceRequest>::adopt(new FakeSentRequest(response.uri))),
          response_(
              ComPtr<ICoreWebView2WebResourceResponseView>::adopt(new FakeResponseView(response))) {
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = request_.get();
        request_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponseView** view) override {
        *view = response_.get();
        response_->AddRef();
        return S_OK;
    }

  private:
    ComPtr<ICoreWebView2WebResourceRequest> request_;
    ComPtr<ICoreWebView2WebResourceResponseView> response_;
};

// An item of the engine's menu: "separator" is a separator, a name ending in "…" a submenu,
// any other name a command.
class FakeMenuItem final : public ComObject<StubICoreWebView2ContextMenuItem> {
  public:
    explicit FakeMenuItem(std::wstring name)
        : ComObject(IID_ICoreWebView2ContextMenuItem), name_(std::move(name)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        *name = task_text(name_);
        return S_OK;
    }
    // The separator name must match exactly, case included. The submenu mark is the single
    // character U+2026: "Share…" is a submenu, but "Share..." with three full stops is a command.
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
        *kind = name_ == L"separator"        ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                : name_.ends_with(L"\u2026") ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU
                                             : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
        return S_OK;
    }
    const std::wstring& name() const { return name_; }

  private:
    std::wstring name_;
};

// The menu as a list the handler may shorten. Items are kept by their concrete type, so names()
// can read them without going through COM.
class FakeMenuItems final : public ComObject<StubICoreWebView2ContextMenuItemCollection> {
  public:
    explicit FakeMenuItems(const std::vector<std::wstring>& names)
        : ComObject(IID_ICoreWebView2ContextMenuItemCollection) {
        for (const auto& name : names)
            items_.push_back(ComPtr<FakeMenuItem>::adopt(new FakeMenuItem(name)));
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        *count = static_cast<UINT32>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                              ICoreWebView2ContextMenuItem** item) override {
        if (index >= items_.size()) return E_INVALIDARG;
        *item = items_[index].get();
        // The added reference also keeps the item alive for the caller if it is then removed from
        // the menu.
        items_[index]->AddRef();
        return S_OK;
    }
    // Later items move down by one: removing index 1 from {"Back", "separator", "Print"} puts
    // "Print" at index 1. A handler that removes while it walks the menu has to allow for that,
    // for instance by going from the end.
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        if (index >= items_.size()) return E_INVALIDARG;
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    // The names that remain, in menu order, which is how open_context_menu learns what the handler
    // removed.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> left;
        for (const auto& item : items_) left.push_back(item->name());
        return left;
    }

  private:
    std::vector<ComPtr<FakeMenuItem>> items_;
};

// Hands out the one item collection by reference, not a copy, so the handler's removals are
// visible to open_context_menu once it returns.
class FakeContextMenuArgs final : public ComObject<StubICoreWebView2ContextMenuRequestedEventArgs> {
  public:
    explicit FakeContextMenuArgs(const std::vector<std::wstring>& names)
        : ComObject(IID_ICoreWebView2ContextMenuRequestedEventArgs),
          items_(ComPtr<FakeMenuItems>::adopt(new FakeMenuItems(names))) {}
    HRESULT STDMETHODCALLTYPE
    get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
        *items = items_.get();
        items_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    BOOL handled_ = FALSE;
    ComPtr<FakeMenuItems> items_;
};

}  // namespace

HRESULT FakeWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
    engine_.called("add_NavigationStarting");
    // Holds one handler: subscribing again replaces the one before. The response and context menu
    // subscriptions below work the same way.
    on_navigation_ = ComPtr<ICoreWebView2NavigationStartingEventHandler>(handler);
    token->value = 6;
    return S_OK;
}

HRESULT FakeWebView::add_WebResourceResponseReceived(
    ICoreWebView2WebResourceResponseReceivedEventHandler* handler, EventRegistrationToken* token) {
    engine_.called("add_WebResourceResponseReceived");
    on_response_ = ComPtr<ICoreWebView2WebResourceResponseReceivedEventHandler>(handler);
    token->value = 7;
    return S_OK;
}

HRESULT FakeWebView::add_ContextMenuRequested(
    ICoreWebView2ContextMenuRequestedEventHandler* handler, EventRegistrationToken* token) {
    engine_.called("add_ContextMenuRequested");
    on_context_menu_ = ComPtr<ICoreWebView2ContextMenuRequestedEventHandler>(handler);
    token->value = 8;
    return S_OK;
}

HRESULT FakeWebView::Stop() {
    engine_.called("Stop");
    // Counted and also logged: the count tells how often it was called, the log where it fell
    // among the other entries.
    ++stops;
    log.push_back(L"stop");
    return S_OK;
}

HRESULT FakeWebView::get_Environment(ICoreWebView2Environment** environment) {
    engine_.called("get_Environment");
    *environment = engine_.environment();
    // Without an environment the caller gets null and E_FAIL. The check has to come before AddRef,
    // which would otherwise be called through a null pointer.
    if (*environment == nullptr) return E_FAIL;
    (*environment)->AddRef();
    return S_OK;
}

// The handler's answer is known when this returns, as it runs inside the call. False covers two
// cases: nobody is subscribed, or the handler let the navigation go on.
bool FakeWebView::start_navigation(const PageNavigation& navigation) {
    if (!on_navigation_) return false;
    // This reference keeps the arguments alive past the handler, so that cancel_ can still be read
    // after Invoke.
    auto args = ComPtr<FakeNavigationArgs>::adopt(new FakeNavigationArgs(navigation));
    engine_.in_handler([&] { on_navigation_->Invoke(this, args.get()); });
    return args->cancel_ == TRUE;
}

// Delivers the response at once and returns nothing, because these arguments offer the handler
// nothing to set. Without a subscriber the response is dropped.
void FakeWebView::receive_response(const ResponseSeen& response) {
    if (!on_response_) return;
    auto args = ComPtr<FakeResponseArgs>::adopt(new FakeResponseArgs(response));
    engine_.in_handler([&] { on_response_->Invoke(this, args.get()); });
}

// Gives the items of the menu the engine would show, or nullopt when it shows none. An empty list
// is a different answer: the handler removed every item but did not mark the event handled.
std::optional<std::vector<std::wstring>> FakeWebView::open_context_menu(
    const std::vector<std::wstring>& names) {
    if (!on_context_menu_) {
        // The engine's own menu, unless its default menus are off.
        const auto defaults = settings().values.find("AreDefaultContextMenusEnabled");
        // A setting that was not stored counts as on, so only a stored false turns the menu off.
        // The check is made here and not when a handler is subscribed.
        if (defaults != settings().values.end() && !defaults->second) return std::nullopt;
        return names;
    }
    auto args = ComPtr<FakeContextMenuArgs>::adopt(new FakeContextMenuArgs(names));
    engine_.in_handler([&] { on_context_menu_->Invoke(this, args.get()); });
    // Handled means the shell takes over the menu, so whatever is left in the collection no longer
    // matters.
    if (args->handled_) return std::nullopt;
    return args->items_->names();
}

}  // namespace zaltor::testing::fake_webview2
