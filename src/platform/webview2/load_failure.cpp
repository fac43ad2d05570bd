/*
 * Decides whether a finished navigation of the front end needs an explanation, and keeps the page
 * that gives it. When a navigation ends, its address, result and HTTP status are gathered and
 * judged; a failure is turned into HTML, stored, and the view is sent to a fixed address of the
 * asset origin. The request for that address then reads the stored HTML back, so storing must come
 * before navigating.
 */
#include "platform/webview2/load_failure.h"

#include <array>
#include <utility>

#include "platform/webview2/com.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

struct ErrorReason {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    const char* reason;
};

// Statuses with a sentence of their own. The five certificate errors share one wording, and a
// status not listed here falls to the general sentence of `reason_of`.
constexpr std::array error_reasons{
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "Could not connect to the server"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, "The server is unreachable"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, "The connection timed out"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "The connection was aborted"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, "The connection was reset"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, "The network is disconnected"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
                "The host name could not be resolved"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
                "The server's response was not valid"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, "The redirection failed"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
                "The server asks for credentials"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED,
                "The proxy asks for credentials"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
                "The server's certificate is not valid"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED,
                "The server's certificate is not valid"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
                "The server's certificate is not valid"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED,
                "The server's certificate is not valid"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID,
                "The server's certificate is not valid"},
    ErrorReason{COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, "An unexpected error occurred"},
};

// Returns the first match in the table; otherwise the number itself is shown, so status 0 reads
// "The load did not complete (WebView2 error 0)".
std::string reason_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    for (const ErrorReason& known : error_reasons) {
        if (known.status == status) return known.reason;
    }
    return "The load did not complete (WebView2 error " + std::to_string(static_cast<int>(status)) +
           ")";
}

// The page's own inline style and script only: nothing else loads in it.
constexpr const char* page_policy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'";

}  // namespace

// The HTTP status is tested first and wins over the other fields: a 503 gives a failure with
// status 503 and an empty reason. A timeout without an HTTP status gives 0 and "The connection
// timed out", so a status of 0 tells the page builder to use the reason.
std::optional<shell::LoadFailure> failure_of(const NavigationEnd& end) {
    if (end.http_status >= 400) return shell::LoadFailure{end.url, end.http_status, {}};
    // A load stopped or replaced (another navigation, the navigation policy's refusal) is no
    // failure to explain.
    if (end.success || end.error == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
        return std::nullopt;
    return shell::LoadFailure{end.url, 0, reason_of(end.error)};
}

LoadFailures::LoadFailures(ICoreWebView2* view, const shell::ShellConfig& config, std::string label)
    : config_(config), label_(std::move(label)) {
    ComPtr<ICoreWebView2Settings> settings;
    // Without a view or its settings the engine's error page is left as it was, and construction
    // still succeeds.
    if (view != nullptr && SUCCEEDED(view->get_Settings(settings.put())) && settings)
        settings->put_IsBuiltInErrorPageEnabled(FALSE);
}

// Does nothing when no page builder is configured or the address cannot be read. The address is
// the view's current source, not something carried by the event.
void LoadFailures::completed(ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* args) {
    if (view == nullptr || args == nullptr || !config_.web.load_failure_page) return;
    NavigationEnd end;
    LPWSTR source = nullptr;
    if (FAILED(view->get_Source(&source))) return;
    end.url = win32::narrow(take_task_text(source)).value_or("");
    // Other documents, and windows this rule does not accept, keep whatever they show: only the
    // front end's own document is replaced.
    if (!shell::is_front_end_document(config_.web, config_.command_window_label, label_, end.url))
        return;
    // Starts as TRUE so that a getter that fails without writing a value is not taken for a failed
    // load.
    BOOL success = TRUE;
    args->get_IsSuccess(&success);
    end.success = success != FALSE;
    args->get_WebErrorStatus(&end.error);
    // The HTTP status belongs to the second version of the arguments. Where the runtime lacks it,
    // `http_status` stays 0 and only the success flag and error status decide.
    if (auto with_status = ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args)
                               .query<ICoreWebView2NavigationCompletedEventArgs2>(
                                   IID_ICoreWebView2NavigationCompletedEventArgs2)) {
        with_status->get_HttpStatusCode(&end.http_status);
    }
    const auto failure = failure_of(end);
    if (!failure) return;
    // Set before Navigate, because `page` answers the coming request from it. A later failure
    // overwrites it, so the latest one is shown.
    html_ = config_.web.load_failure_page(*failure);
    const std::wstring page =
        win32::widen(config_.asset_scheme + "://localhost" + load_failure_path).value_or(L"");
    view->Navigate(page.c_str());
}

// Gives nothing for another path or before the first failure, which leaves the caller to handle
// the request. The HTML is copied and kept, so a reload of the page is answered again. The address
// is the same for every failure, and `no-store` keeps an earlier explanation from being shown out
// of the cache.
std::optional<shell::AssetResponse> LoadFailures::page(const std::string& path) const {
    if (!html_ || path != load_failure_path) return std::nullopt;
    return shell::AssetResponse{
        200,
        "text/html",
        *html_,
        {{"Content-Security-Policy", page_policy}, {"Cache-Control", "no-store"}}};
}

}  // namespace zaltor::platform::webview2
