// The blocking HTTP client, built on cpp-httplib: one fresh client (and connection) per call.
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http.h"

namespace zaltor::platform {
namespace {

using std::chrono::milliseconds;

// The client's own defaults when a request sets no limit: 30 s to connect, and reads and
// writes that may wait as long as the peer keeps the connection open. "No limit" is a week:
// cpp-httplib waits with poll(2), whose time-out is an int of milliseconds.
constexpr milliseconds default_connect_timeout{30'000};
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

std::string url_of(const HttpRequest& request) {
    return "http://" + request.host + ":" + std::to_string(request.port) + request.path;
}

std::string describe(httplib::Error error) {
    auto it = std::find_if(std::begin(error_texts), std::end(error_texts),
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

// Sends the request and waits for it without any limit of its own beyond the client's.
Result<HttpResponse> send_now(const HttpRequest& request) {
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
        if (size > max_body - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    };

    httplib::Result res = client.send(req);
    if (too_large && status > 0 && status < 400) {
        return Result<HttpResponse>::success(HttpResponse{
            status, {}, "response body larger than " + std::to_string(max_body) + " bytes"});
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

// What the helper thread and the waiting caller share. The thread holds its own reference,
// so the state outlives a caller that stopped waiting.
struct Outcome {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Result<HttpResponse>> result;

    bool done() {
        std::lock_guard lock(mutex);
        return result.has_value();
    }
};

// Helper threads whose caller stopped waiting. Each is joined by a later call once it has
// finished (joining orders its last steps before whatever reuses its memory); those still
// running when the process ends are let go.
class AbandonedThreads {
  public:
    ~AbandonedThreads() {
        for (auto& entry : entries_) entry.thread.detach();
    }
    void add(std::thread thread, std::shared_ptr<Outcome> outcome) {
        std::lock_guard lock(mutex_);
        reap_locked();
        entries_.push_back({std::move(thread), std::move(outcome)});
    }
    void reap() {
        std::lock_guard lock(mutex_);
        reap_locked();
    }

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<Outcome> outcome;
    };
    void reap_locked() {
        std::erase_if(entries_, [](Entry& entry) {
            if (!entry.outcome->done()) return false;
            entry.thread.join();
            return true;
        });
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

AbandonedThreads& abandoned_threads() {
    static AbandonedThreads threads;
    return threads;
}

Result<HttpResponse> send_with_total_limit(const HttpRequest& request, milliseconds limit) {
    abandoned_threads().reap();
    // Before the thread starts: the request's own timers all start after this point.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto outcome = std::make_shared<Outcome>();
    std::thread worker([outcome, request] {
        auto result = send_now(request);
        std::lock_guard lock(outcome->mutex);
        outcome->result.emplace(std::move(result));
        outcome->finished.notify_all();
    });

    auto timed_out = [&] {
        return Result<HttpResponse>::failure("request timed out after " +
                                             std::to_string(limit.count()) + " ms for url (" +
                                             url_of(request) + ")");
    };
    std::unique_lock lock(outcome->mutex);
    if (!outcome->finished.wait_until(lock, deadline,
                                      [&] { return outcome->result.has_value(); })) {
        lock.unlock();
        abandoned_threads().add(std::move(worker), outcome);
        return timed_out();
    }
    auto result = std::move(*outcome->result);
    lock.unlock();
    worker.join();
    // The request's own limits are capped by the total one: a failure that comes at the
    // deadline is that limit expiring.
    if (!result.ok() && std::chrono::steady_clock::now() >= deadline) return timed_out();
    return result;
}

}  // namespace

Result<HttpResponse> http_send(const HttpRequest& request) {
    if (request.total_timeout) return send_with_total_limit(request, *request.total_timeout);
    return send_now(request);
}

}  // namespace zaltor::platform
