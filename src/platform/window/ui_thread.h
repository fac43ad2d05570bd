// The one way to hand work to a platform's UI thread and wait for its outcome.
//
// A platform supplies three primitives (UiThreadPrimitives): how to queue a task for its UI
// thread, how to tell whether the caller is on it, and (optionally) how to run one round of
// its event loop. Everything else is written here once: running inline when already on the
// UI thread, posting and waiting on a future otherwise, and noticing a task or a completion
// that the platform dropped without running it (its window was destroyed, its loop ended), so
// that a waiting caller is released instead of blocked for ever.
#pragma once

#include <functional>
#include <optional>

#include "platform/util/result.h"

namespace zaltor::shell {

// Reports the outcome of an operation that finishes later on the UI thread. Called at most
// once; a completion that is destroyed without being called counts as dropped.
using Completion = std::function<void(Status)>;

struct UiThreadPrimitives {
    // Queues `task` to run later on the UI thread (never on the calling thread, even the UI
    // thread itself) and returns at once. False when it cannot be queued any more; the task is
    // then destroyed without running. A queued task that is discarded unrun must be destroyed.
    std::function<bool(std::function<void()> task)> post;
    // True on the UI thread.
    std::function<bool()> is_current;
    // UI thread only: runs one round of the event loop, blocking until there is something to
    // do. Empty: the UI thread cannot wait for an outcome that arrives later.
    std::function<void()> run_once;
};

class UiThread {
  public:
    explicit UiThread(UiThreadPrimitives primitives);

    bool is_current() const;

    // Queues `task` for the UI thread without waiting; false when it was dropped.
    bool post(std::function<void()> task) const;

    // Runs `task` on the UI thread and returns its outcome: inline when called there,
    // otherwise queued while the caller waits. Nothing when the task was dropped unrun.
    std::optional<Status> invoke(std::function<Status()> task) const;

    // Starts `start` on the UI thread and waits until it calls its completion. On the UI
    // thread itself the event loop keeps running (nested) while waiting. Nothing when the task
    // or its completion was dropped without an outcome.
    std::optional<Status> invoke_async(std::function<void(Completion)> start) const;

  private:
    UiThreadPrimitives primitives_;
};

}  // namespace zaltor::shell
