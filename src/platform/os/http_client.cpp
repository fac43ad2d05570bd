// The blocking HTTP client: the operating system's transport sends one request
// (http_transport.h); a limit on the whole request is kept here, by a helper thread. It lives
// with the operating-system layer because it calls that layer's transport.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/http_transport.h"

namespace zaltor::platform {

std::string url_of(const HttpRequest& request) {
    return "http://" + request.host + ":" + std::to_string(request.port) + request.path;
}

namespace {

using std::chrono::milliseconds;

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
        auto result = send_once(request);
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
    return send_once(request);
}

}  // namespace zaltor::platform
