// The GTK event-loop thread as the UI thread of the window rules.
#pragma once

#include "platform/gtk/layer.h"

#include <functional>

#include "platform/window/ui_thread.h"

namespace zaltor::platform::gtk {

// Records the calling thread as the event-loop thread (called once, by run_shell).
void mark_ui_thread();
bool on_ui_thread();

// Queues `task` to run on the event-loop thread and returns at once.
void post(std::function<void()> task);

// The event-loop thread: tasks are idle sources on the default main context, and a wait on it
// iterates that context.
const shell::UiThread& ui_thread();

// Runs `task` on the event-loop thread and returns its outcome (ui_thread().invoke); a failure
// when the loop dropped the task.
Status invoke(std::function<Status()> task);

using shell::Completion;

// Starts `start` on the event-loop thread and waits for its completion
// (ui_thread().invoke_async); a failure when the loop dropped the task or its completion.
Status invoke_async(std::function<void(Completion)> start);

}  // namespace zaltor::platform::gtk
