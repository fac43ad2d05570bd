// One HTTP request on Linux, built on cpp-httplib: one fresh client (and connection) per call.
#include <httplib.h>

#include <algorithm>
#include <cstdint>

#include "platform/http_transport.h"

namespace zaltor::platform {
namespace {

using std::chrono::milliseconds;

// Reads and writes without a limit may wait as long as the peer keeps the connection open.
// "No limit" is a week: cpp-httplib waits with poll(2), whose time-out is an int of
// milliseconds.
constexpr milliseconds unlimited{7LL * 24 * 3600 * 1000};

struct ErrorText {
    httplib::Error error;
    const char* text;
};

// How each failure of the client reads in an error text.
constexpr ErrorText error_texts[] = {
    {httplib::Error::Connection, "could not connect to the server"},
    {httplib::Error::ConnectionTimeout, "connection timed out"},
    {httplib::Error::Read, "failed to read the response (closed or timed out)"},
    {httplib::Error::Write, "failed to send the request (closed or timed out)"},
    {httplib::Error::BindIPAddress, "could not bind the local address"},
    {httplib::Error::Canceled, "request canceled"},
    {httplib::Error::Compression, "could not decode the response body"},
};

std::string describe(httplib::Error error) {
    const auto* it = std::find_if(std::begin(error_texts), std::end(error_texts),
                                  [&](const ErrorText& e) { return e.error == error; });
    std::string name = httplib::to_string(error);
    if (it == std::end(error_texts)) return name;
    return std::string(it->text) + " (" + name + ")";
}

template <class Duration>
std::pair<time_t, time_t> sec_usec(Duration d) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return {static_cast<time_t>(us / 1'000'000), static_cast<time_t>(us % 1'000'000)};
}

}  // namespace

Result<HttpResponse> send_once(const HttpRequest& request) {
    httplib::Client client(request.host, request.port);
    // A limit on the whole request caps each of the others: then the request never runs far
    // beyond the moment its caller stopped waiting for it.
    auto cap = [&](std::optional<milliseconds> limit, milliseconds fallback) {
        milliseconds value = limit.value_or(fallback);
        if (request.total_timeout) value = std::min(value, *request.total_timeout);
        return sec_usec(std::max(value, milliseconds{1}));
    };
    auto [cs, cu] = cap(request.connect_timeout, default_connect_timeout);
    auto [rs, ru] = cap(request.read_timeout, unlimited);
    auto [ws, wu] = cap(request.write_timeout, unlimited);
    client.set_connection_timeout(cs, cu);
    client.set_read_timeout(rs, ru);
    client.set_write_timeout(ws, wu);
    client.set_keep_alive(false);

    httplib::Request req;
    req.method = request.method;
    req.path = request.path;
    for (const auto& [name, value] : request.headers) req.headers.emplace(name, value);
    if (!request.content_type.empty()) req.headers.emplace("Content-Type", request.content_type);
    req.body = request.body;

    // The body is taken piece by piece: reading stops at the whole-request deadline (a body
    // trickling in byte by byte cannot hold the connection open past it) and at the size limit.
    const auto deadline =
        std::chrono::steady_clock::now() + request.total_timeout.value_or(unlimited);
    const std::size_t max_body = request.max_body_bytes.value_or(SIZE_MAX);
    std::string body;
    bool too_large = false;
    int status = 0;
    req.response_handler = [&](const httplib::Response& response) {
        status = response.status;
        return true;
    };
    req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (status >= 400) return true;  // the body of an error is not used
        if (size > max_body - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    };

    httplib::Result res = client.send(req);
    if (too_large) {
        return Result<HttpResponse>::success(
            HttpResponse{status, {}, body_too_large_text(max_body)});
    }
    if (!res) {
        return Result<HttpResponse>::failure("error sending request for url (" + url_of(request) +
                                             "): " + describe(res.error()));
    }
    if (res->status >= 400) {
        std::string reason = res->reason.empty() ? "" : " " + res->reason;
        return Result<HttpResponse>::failure("HTTP status " + std::to_string(res->status) + reason +
                                             " for url (" + url_of(request) + ")");
    }
    return Result<HttpResponse>::success(HttpResponse{res->status, std::move(body), {}});
}

}  // namespace zaltor::platform
