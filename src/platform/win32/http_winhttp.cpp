// One HTTP request on Windows, through WinHTTP: part of the operating system (nothing to ship),
// synchronous calls with per-phase limits, and no proxy, redirects, cookies or kept-alive
// connections, so a request to the local backend goes exactly where it is addressed.
#include <winsock2.h>
// The socket header first, as the Windows headers want.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/http_transport.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

using std::chrono::milliseconds;

class Internet {
  public:
    explicit Internet(HINTERNET h) : h_(h) {}
    ~Internet() {
        if (h_ != nullptr) ::WinHttpCloseHandle(h_);
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HINTERNET h_;
};

// Where a request failed: while connecting and sending it, or while reading the answer.
enum class Phase { send, receive };

struct ErrorText {
    DWORD code;
    Phase phase;
    const char* text;  // the same words and kind of failure as the Linux client reports
};

constexpr ErrorText error_texts[] = {
    {ERROR_WINHTTP_CANNOT_CONNECT, Phase::send, "could not connect to the server (Connection)"},
    {ERROR_WINHTTP_TIMEOUT, Phase::send, "connection timed out (ConnectionTimeout)"},
    {ERROR_WINHTTP_CONNECTION_ERROR, Phase::send,
     "failed to send the request (closed or timed out) (Write)"},
    {ERROR_WINHTTP_TIMEOUT, Phase::receive,
     "failed to read the response (closed or timed out) (Read)"},
    {ERROR_WINHTTP_CONNECTION_ERROR, Phase::receive,
     "failed to read the response (closed or timed out) (Read)"},
    // Wine reports an expired receive limit as the socket's own time-out.
    {WSAETIMEDOUT, Phase::receive, "failed to read the response (closed or timed out) (Read)"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, Phase::receive,
     "the server's response is not valid HTTP (Read)"},
};

// The failure's words; a failure the table does not name reads as its WinHTTP number.
std::string describe(DWORD code, Phase phase) {
    const auto* it =
        std::find_if(std::begin(error_texts), std::end(error_texts),
                     [&](const ErrorText& e) { return e.code == code && e.phase == phase; });
    if (it == std::end(error_texts)) return "WinHTTP error " + std::to_string(code);
    return it->text;
}

// A limit for WinHTTP: milliseconds as an int, 0 for none.
int limit_ms(std::optional<milliseconds> limit, std::optional<milliseconds> total,
             std::optional<milliseconds> fallback) {
    std::optional<milliseconds> value = limit ? limit : fallback;
    if (total) value = value ? std::min(*value, *total) : *total;
    if (!value) return 0;
    return static_cast<int>(std::clamp<long long>(value->count(), 1, 0x7FFFFFFF));
}

}  // namespace

Result<HttpResponse> send_once(const HttpRequest& request) {
    using R = Result<HttpResponse>;
    auto fail = [&](DWORD code, Phase phase = Phase::send) {
        return R::failure("error sending request for url (" + url_of(request) +
                          "): " + describe(code, phase));
    };
    const auto deadline = std::chrono::steady_clock::now() +
                          request.total_timeout.value_or(std::chrono::milliseconds{0});
    auto host = win32::widen(request.host);
    auto method = win32::widen(request.method);
    auto path = win32::widen(request.path);
    if (!host || !method || !path || request.port <= 0 || request.port > 65535) {
        return fail(ERROR_WINHTTP_INVALID_URL);
    }

    Internet session(::WinHttpOpen(L"zaltor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(::GetLastError());
    const int connect =
        limit_ms(request.connect_timeout, request.total_timeout, default_connect_timeout);
    const int write = limit_ms(request.write_timeout, request.total_timeout, std::nullopt);
    const int read = limit_ms(request.read_timeout, request.total_timeout, std::nullopt);
    ::WinHttpSetTimeouts(session.get(), connect, connect, write, read);

    Internet connection(::WinHttpConnect(session.get(), host->c_str(),
                                         static_cast<INTERNET_PORT>(request.port), 0));
    if (!connection) return fail(::GetLastError());
    Internet req(::WinHttpOpenRequest(connection.get(), method->c_str(), path->c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!req) return fail(::GetLastError());
    DWORD features =
        WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
    ::WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    // The wait for the answer's head has a limit of its own (90 s by default), apart from the
    // receive limit set above: the read limit bounds it too (measured under Wine: without this
    // a 50 ms read limit let a 400 ms answer through).
    DWORD head_wait = read > 0 ? static_cast<DWORD>(read) : INFINITE;
    ::WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait,
                       sizeof head_wait);

    std::string header_text;
    for (const auto& [name, value] : request.headers)
        header_text.append(name).append(": ").append(value).append("\r\n");
    if (!request.content_type.empty())
        header_text.append("Content-Type: ").append(request.content_type).append("\r\n");
    if (!header_text.empty()) {
        auto headers = win32::widen(header_text);
        const auto length = headers ? static_cast<DWORD>(headers->size()) : 0;
        if (!headers || !::WinHttpAddRequestHeaders(req.get(), headers->c_str(), length,
                                                    WINHTTP_ADDREQ_FLAG_ADD)) {
            return fail(headers ? ::GetLastError() : ERROR_INVALID_PARAMETER);
        }
    }

    const DWORD body_size = static_cast<DWORD>(request.body.size());
    void* body = body_size == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
    if (!::WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size,
                              body_size, 0)) {
        return fail(::GetLastError());
    }
    if (!::WinHttpReceiveResponse(req.get(), nullptr))
        return fail(::GetLastError(), Phase::receive);

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return fail(::GetLastError());
    }

    // The body is read piece by piece: reading stops at the whole-request deadline (a body
    // trickling in byte by byte cannot hold the connection open past it) and at the size limit.
    HttpResponse response;
    response.status = static_cast<int>(status);
    const std::size_t max_body = request.max_body_bytes.value_or(SIZE_MAX);
    for (;;) {
        if (request.total_timeout && std::chrono::steady_clock::now() >= deadline) {
            return fail(ERROR_WINHTTP_TIMEOUT);
        }
        char buffer[16384];
        DWORD n = 0;
        if (!::WinHttpReadData(req.get(), buffer, sizeof buffer, &n)) {
            return fail(::GetLastError(), Phase::receive);
        }
        if (n == 0) break;
        if (n > max_body - response.body.size()) {
            if (response.status >= 400) break;
            response.body.clear();
            response.body_error = body_too_large_text(max_body);
            return R::success(std::move(response));
        }
        response.body.append(buffer, n);
    }

    if (response.status >= 400) {
        std::string reason;
        wchar_t text[256];
        DWORD text_size = sizeof text;
        if (::WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_TEXT,
                                  WINHTTP_HEADER_NAME_BY_INDEX, text, &text_size,
                                  WINHTTP_NO_HEADER_INDEX) &&
            text_size > 0) {
            reason =
                " " +
                win32::narrow(std::wstring_view(text, text_size / sizeof(wchar_t))).value_or("");
        }
        return R::failure("HTTP status " + std::to_string(response.status) + reason + " for url (" +
                          url_of(request) + ")");
    }
    return R::success(std::move(response));
}

}  // namespace zaltor::platform
