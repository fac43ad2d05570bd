#include "platform/webview2/page_navigation.h"

#include <algorithm>
#include <deque>

#include <nlohmann/json.hpp>

#include "platform/page/navigation_policy.h"
#include "platform/webview2/com.h"
#include "platform/webview2/context_menu.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

std::string narrow(const std::wstring& text) {
    return win32::narrow(text).value_or("");
}

// How many refused addresses are remembered until their request comes.
constexpr std::size_t refused_kept = 16;

// The top-level navigation admitted last whose response has not come yet, by its address
// (WebResourceResponseReceived names no navigation); the address handed to the engine's
// download last, whose own request is not decided again; and the addresses of the latest
// refused navigations, whose request the engine may still send.
struct DocumentWatch {
    std::wstring pending;
    std::wstring downloading;
    std::deque<std::wstring> refused;

    void refuse(const std::wstring& uri) {
        refused.push_back(uri);
        if (refused.size() > refused_kept) refused.pop_front();
    }
};

shell::NavigationCause cause_of(ICoreWebView2NavigationStartingEventArgs* args) {
    BOOL redirected = FALSE;
    if (SUCCEEDED(args->get_IsRedirected(&redirected)) && redirected) {
        return shell::NavigationCause::redirect;
    }
    if (auto kinds = ComPtr<ICoreWebView2NavigationStartingEventArgs>(args)
                         .query<ICoreWebView2NavigationStartingEventArgs3>(
                             IID_ICoreWebView2NavigationStartingEventArgs3)) {
        COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
        if (SUCCEEDED(kinds->get_NavigationKind(&kind)) &&
            kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT) {
            return shell::NavigationCause::history;
        }
    }
    // A request with a body (a form posted) carries its type; a link's or a script's has none.
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    BOOL body = FALSE;
    if (SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers &&
        SUCCEEDED(headers->Contains(L"Content-Type", &body)) && body) {
        return shell::NavigationCause::form;
    }
    BOOL gesture = FALSE;
    if (SUCCEEDED(args->get_IsUserInitiated(&gesture)) && gesture) {
        return shell::NavigationCause::link;
    }
    return shell::NavigationCause::script;
}

void on_navigation_starting(const PageRules& rules, DocumentWatch& watch,
                            ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    // An address that cannot be read is decided as an empty one: refused where it matters.
    const std::wstring uri = SUCCEEDED(args->get_Uri(&raw)) ? take_task_text(raw) : L"";
    // The request of a download the shell started is no document of the window's.
    const bool own_download = !watch.downloading.empty() && uri == watch.downloading;
    watch.downloading.clear();
    const std::string url = narrow(uri);
    const shell::NavigationRequest request{.window_label = rules.window_label,
                                           .frame = shell::NavigationFrame::top_level,
                                           .cause = cause_of(args),
                                           .new_window = false,
                                           .url = url};
    switch (shell::decide_navigation(rules.config, request)) {
        case shell::NavigationVerdict::allow:
            watch.pending = own_download ? std::wstring() : uri;
            return;
        case shell::NavigationVerdict::open_externally:
            args->put_Cancel(TRUE);
            watch.refuse(uri);
            if (rules.open_externally) rules.open_externally(url);
            return;
        case shell::NavigationVerdict::refuse:
            break;
    }
    args->put_Cancel(TRUE);
    watch.refuse(uri);
}

// The engine sends a cancelled navigation's request all the same (it does not wait for
// NavigationStarting's handler): the document request of an address just refused is answered
// here, with nothing, so that it never reaches the network (the request waits for this
// handler, unlike the navigation). A frame's document of another origin is not among them.
void on_document_request(DocumentWatch& watch, ICoreWebView2* view,
                         ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (watch.refused.empty() || view == nullptr) return;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw))) {
        return;
    }
    const std::wstring uri = take_task_text(raw);
    const auto found = std::find(watch.refused.begin(), watch.refused.end(), uri);
    if (found == watch.refused.end()) return;
    watch.refused.erase(found);
    ComPtr<ICoreWebView2Environment> environment;
    const auto versioned = ComPtr<ICoreWebView2>(view).query<ICoreWebView2_2>(IID_ICoreWebView2_2);
    if (!versioned || FAILED(versioned->get_Environment(environment.put())) || !environment) {
        return;
    }
    ComPtr<ICoreWebView2WebResourceResponse> nothing;
    if (SUCCEEDED(environment->CreateWebResourceResponse(nullptr, 204, L"No Content", L"",
                                                         nothing.put()))) {
        args->put_Response(nothing.get());
    }
}

std::wstring header(ICoreWebView2HttpResponseHeaders* headers, const wchar_t* name) {
    LPWSTR raw = nullptr;
    if (headers == nullptr || FAILED(headers->GetHeader(name, &raw))) return {};
    return take_task_text(raw);
}

// The first token of a header value (before any ';'), trimmed and in lower case.
std::string first_token(const std::wstring& value) {
    const std::string text = narrow(value.substr(0, value.find(L';')));
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    std::string token = text.substr(start, text.find_last_not_of(" \t") - start + 1);
    for (char& c : token) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return token;
}

// A document response: a success with a body (an error status is the load-failure rule's, a
// redirect's answer is followed by the next NavigationStarting).
bool is_document_status(int status) {
    return status >= 200 && status < 300 && status != 204 && status != 205;
}

// Has the page save `uri` through the engine's download (the page's own origin: an
// <a download> of it is a download, never a navigation).
void start_download(ICoreWebView2* view, const std::wstring& uri) {
    const std::string script =
        "(() => { const a = document.createElement('a'); a.href = " +
        nlohmann::json(narrow(uri)).dump() +
        "; a.download = ''; (document.body || document.documentElement).appendChild(a); "
        "a.click(); a.remove(); })();";
    view->ExecuteScript(win32::widen(script).value_or(L"").c_str(), nullptr);
}

void on_response(const PageRules& rules, DocumentWatch& watch, ICoreWebView2* view,
                 ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
    if ((watch.pending.empty() && watch.downloading.empty()) || view == nullptr) return;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request ||
        FAILED(request->get_Uri(&raw_uri))) {
        return;
    }
    const std::wstring uri = take_task_text(raw_uri);
    if (!watch.downloading.empty() && uri == watch.downloading) {
        watch.downloading.clear();
        return;
    }
    if (uri != watch.pending) return;
    ComPtr<ICoreWebView2WebResourceResponseView> response;
    int status = 0;
    if (FAILED(args->get_Response(response.put())) || !response ||
        FAILED(response->get_StatusCode(&status)) || !is_document_status(status)) {
        return;
    }
    ComPtr<ICoreWebView2HttpResponseHeaders> headers;
    if (FAILED(response->get_Headers(headers.put()))) return;
    const std::string mime = first_token(header(headers.get(), L"Content-Type"));
    // Without a type the engine sniffs one this event never says: its own rule stands.
    if (mime.empty()) return;
    watch.pending.clear();
    const std::string url = narrow(uri);
    const shell::DocumentResponse document{
        .window_label = rules.window_label,
        .url = url,
        .mime_type = mime,
        .attachment = first_token(header(headers.get(), L"Content-Disposition")) == "attachment"};
    switch (shell::decide_document(rules.config, document)) {
        case shell::DocumentVerdict::show:
            return;
        case shell::DocumentVerdict::download:
            // An attachment never becomes a document: the engine downloads it by itself.
            if (document.attachment) return;
            view->Stop();
            watch.downloading = uri;
            start_download(view, uri);
            return;
        case shell::DocumentVerdict::refuse:
            break;
    }
    view->Stop();
}

}  // namespace

void hold_page_rules(ICoreWebView2* view, const std::shared_ptr<const PageRules>& rules) {
    if (view == nullptr || !rules) return;
    auto watch = std::make_shared<DocumentWatch>();
    EventRegistrationToken token{};
    view->add_NavigationStarting(
        make_callback<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [rules, watch](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                if (args) on_navigation_starting(*rules, *watch, args);
                return S_OK;
            })
            .get(),
        &token);
    // The document has committed, or the navigation ended without one.
    view->add_ContentLoading(make_callback<ICoreWebView2ContentLoadingEventHandler>(
                                 IID_ICoreWebView2ContentLoadingEventHandler,
                                 [watch](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                     watch->pending.clear();
                                     return S_OK;
                                 })
                                 .get(),
                             &token);
    view->add_NavigationCompleted(
        make_callback<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [watch](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                watch->pending.clear();
                return S_OK;
            })
            .get(),
        &token);
    view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    view->add_WebResourceRequested(
        make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [watch](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
                if (args) on_document_request(*watch, sender, args);
                return S_OK;
            })
            .get(),
        &token);
    if (auto responses = ComPtr<ICoreWebView2>(view).query<ICoreWebView2_2>(IID_ICoreWebView2_2)) {
        responses->add_WebResourceResponseReceived(
            make_callback<ICoreWebView2WebResourceResponseReceivedEventHandler>(
                IID_ICoreWebView2WebResourceResponseReceivedEventHandler,
                [rules, watch](ICoreWebView2* sender,
                               ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
                    if (args) on_response(*rules, *watch, sender, args);
                    return S_OK;
                })
                .get(),
            &token);
    }
    hold_context_menu(view, *rules);
}

void decide_new_window(const PageRules& rules, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args == nullptr) return;
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return;
    const std::string url = narrow(take_task_text(raw));
    const shell::NavigationRequest request{.window_label = rules.window_label,
                                           .frame = shell::NavigationFrame::top_level,
                                           .cause = shell::NavigationCause::link,
                                           .new_window = true,
                                           .url = url};
    if (shell::decide_navigation(rules.config, request) ==
            shell::NavigationVerdict::open_externally &&
        rules.open_externally) {
        rules.open_externally(url);
    }
}

}  // namespace zaltor::platform::webview2
