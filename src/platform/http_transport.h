// The platform's half of the HTTP client: one request on a fresh connection, with the
// request's connect, read and write limits (each capped by its whole-request limit, if any).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/http.h"

namespace zaltor::platform {

// Default limits when a request sets none: 30 s to connect, no read or write limit.
inline constexpr std::chrono::milliseconds default_connect_timeout{30'000};

// Sends the request and waits for the answer. Failures read "error sending request for url
// (<url>): <what failed>", or "HTTP status <code>[ <reason>] for url (<url>)" for a status of
// 400 or above.
Result<HttpResponse> send_once(const HttpRequest& request);

// The `body_error` of an answer whose body is longer than the request's `max_body_bytes`.
inline std::string body_too_large_text(std::size_t max_body) {
    return "response body larger than " + std::to_string(max_body) + " bytes";
}

// "http://<host>:<port><path>"
std::string url_of(const HttpRequest& request);

}  // namespace zaltor::platform
