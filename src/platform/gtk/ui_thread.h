// The one way to reach the GTK event-loop thread from any thread.
#pragma once

#include <functional>

#include "platform/result.h"

namespace zaltor::gtk {

// Records the calling thread as the event-loop thread (called once, by run_shell).
void mark_ui_thread();
bool on_ui_thread();

// Queues `task` to run on the event-loop thread and returns at once.
void post(std::function<void()> task);

// Runs `task` on the event-loop thread and returns its outcome: inline when called there,
// otherwise queued while the caller waits.
Status invoke(std::function<Status()> task);

// Reports the outcome of an operation that finishes later on the event-loop thread. Must be
// called exactly once.
using Completion = std::function<void(Status)>;

// Starts `start` on the event-loop thread and waits until it calls its completion. On the
// event-loop thread itself the loop keeps running (nested) while waiting.
Status invoke_async(std::function<void(Completion)> start);

}  // namespace zaltor::gtk
