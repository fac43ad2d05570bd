// The shell's command thread: the page's commands run there, one at a time in the order they
// were given, so that the UI thread never waits for the backend, a file or a pipe, and the
// commands themselves (which share files and the configuration) need no lock between them.
#pragma once

#include <functional>
#include <memory>

namespace zaltor::shell {

class CommandThread {
  public:
    CommandThread();
    // Stops taking tasks and drops those not started. A task that is running is not waited
    // for (it may be blocked on a backend that does not answer): the thread ends after it, and
    // never holds up the end of the process.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Any thread: queues `task` after the tasks given before.
    void post(std::function<void()> task);

  private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

}  // namespace zaltor::shell
