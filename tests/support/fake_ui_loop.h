// A UI thread for the tests of the neutral window and shell code: a thread of its own that runs
// posted tasks in order until destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/window/ui_thread.h"

namespace zaltor::testing {

// A UI thread: runs posted tasks in order until destroyed.
class FakeUiLoop {
  public:
    FakeUiLoop() : thread_([this] { loop(); }), id_(thread_.get_id()) {}
    ~FakeUiLoop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    shell::UiThreadPrimitives primitives() {
        return {
            .post =
                [this](std::function<void()> task) {
                    std::lock_guard lock(mutex_);
                    if (refusing_) return false;
                    queue_.push_back(std::move(task));
                    changed_.notify_all();
                    return true;
                },
            .is_current = [this] { return std::this_thread::get_id() == id_; },
            .run_once = [this] { run_one(); },
        };
    }
    std::thread::id id() const { return id_; }

    // Runs `task` on the UI thread and waits for it.
    void run(std::function<void()> task) {
        std::promise<void> ran;
        primitives().post([&] {
            task();
            ran.set_value();
        });
        ran.get_future().get();
    }
    // Waits until `count` tasks are queued, then destroys them unrun.
    void discard_when_queued(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() >= count; });
        auto dropped = std::move(queue_);
        queue_.clear();
        lock.unlock();
    }
    void refuse_posts() {
        std::lock_guard lock(mutex_);
        refusing_ = true;
    }

  private:
    void loop() {
        while (run_one()) {
        }
    }
    bool run_one() {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return false;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    bool refusing_ = false;
    std::thread thread_;
    const std::thread::id id_;
};

}  // namespace zaltor::testing
