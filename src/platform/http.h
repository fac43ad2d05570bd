// A small blocking HTTP/1.1 client for plain http on loopback.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/util/result.h"

namespace zaltor::platform {

struct HttpRequest {
    std::string method = "GET";  // GET, POST or DELETE
    // Given by every caller: the client knows no address of its own (the backend's is in
    // backend/backend_interface.h).
    std::string host;
    int port = 0;
    std::string path = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type;  // sent only when non-empty

    // Unset limits take the client's defaults: 30 s to connect, no read or write limit.
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::chrono::milliseconds> read_timeout;
    std::optional<std::chrono::milliseconds> write_timeout;
    // A limit on the whole request, from connection to the end of the body. A body that keeps
    // trickling in does not extend it.
    std::optional<std::chrono::milliseconds> total_timeout;
    // The longest answer body that is read; past it the body is dropped and `body_error` says
    // so. Unset: no limit.
    std::optional<std::size_t> max_body_bytes;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::string body_error = {};  // why the body could not be read whole; empty when it was
};

// Sends the request on a fresh connection. A connection failure, an expired limit or a
// status of 400 or above is a failure whose text describes it.
Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace zaltor::platform
