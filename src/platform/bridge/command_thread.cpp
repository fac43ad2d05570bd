#include "platform/bridge/command_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zaltor::shell {

struct CommandThread::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopped = false;

    // A page that makes one call after another makes the next soon after the last reply: the
    // thread looks out for it this long before it sleeps, so that it need not be woken.
    static constexpr std::chrono::microseconds stay_awake{250};

    // The thread's loop: it shares the queue, so it may outlive the CommandThread.
    static void serve(const std::shared_ptr<Queue>& queue) {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + stay_awake;
            while (!queue->stopped && queue->tasks.empty() &&
                   std::chrono::steady_clock::now() < until) {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            queue->wake.wait(lock, [&] { return queue->stopped || !queue->tasks.empty(); });
            if (queue->stopped) return;
            std::function<void()> task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what it holds goes before the next one starts
            lock.lock();
        }
    }
};

CommandThread::CommandThread() : queue_(std::make_shared<Queue>()) {
    std::thread([queue = queue_] { Queue::serve(queue); }).detach();
}

CommandThread::~CommandThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopped = true;
        dropped.swap(queue_->tasks);
    }
    queue_->wake.notify_all();
}

void CommandThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->stopped) return;
        queue_->tasks.push_back(std::move(task));
    }
    queue_->wake.notify_one();
}

}  // namespace zaltor::shell
