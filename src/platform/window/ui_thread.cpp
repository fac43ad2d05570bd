#include "platform/window/ui_thread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace zaltor::shell {

namespace {

// The waiting side's end of one hand-off. Settled once: by the outcome, or (when the last
// task or completion holding it is destroyed first) by nothing.
class Outcome {
  public:
    Outcome() = default;
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;
    ~Outcome() { settle(std::nullopt); }

    std::future<std::optional<Status>> future() { return promise_.get_future(); }
    void settle(std::optional<Status> status) {
        if (!settled_.exchange(true)) promise_.set_value(std::move(status));
    }

  private:
    std::promise<std::optional<Status>> promise_;
    std::atomic<bool> settled_{false};
};

bool ready(const std::future<std::optional<Status>>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

UiThread::UiThread(UiThreadPrimitives primitives) : primitives_(std::move(primitives)) {}

bool UiThread::is_current() const {
    return primitives_.is_current();
}

bool UiThread::post(std::function<void()> task) const {
    return primitives_.post(std::move(task));
}

std::optional<Status> UiThread::invoke(std::function<Status()> task) const {
    if (is_current()) return task();
    auto outcome = std::make_shared<Outcome>();
    auto future = outcome->future();
    // Only the queued task holds the outcome now: dropping it unrun settles it with nothing.
    if (!post(
            [task = std::move(task), outcome = std::move(outcome)] { outcome->settle(task()); })) {
        return std::nullopt;
    }
    return future.get();
}

std::optional<Status> UiThread::invoke_async(std::function<void(Completion)> start) const {
    auto outcome = std::make_shared<Outcome>();
    auto future = outcome->future();
    Completion done = [outcome = std::move(outcome)](Status status) {
        outcome->settle(std::move(status));
    };
    if (is_current()) {
        start(std::move(done));
        done = nullptr;
        if (!ready(future)) {
            if (!primitives_.run_once) {
                return Status::failure("an outcome cannot be awaited on the UI thread");
            }
            while (!ready(future)) primitives_.run_once();
        }
        return future.get();
    }
    if (!post([start = std::move(start), done = std::move(done)]() mutable {
            start(std::move(done));
        })) {
        return std::nullopt;
    }
    return future.get();
}

}  // namespace zaltor::shell
