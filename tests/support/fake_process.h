// Fakes of the process services: a child that records what it was asked, and a process table
// that lists given entries and records kills instead of sending signals.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

namespace zaltor::testing {

// A shared, thread-safe list of what happened, in order.
class CallLog {
  public:
    void add(std::string entry);
    std::vector<std::string> entries() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class FakeChild : public platform::ChildProcess {
  public:
    FakeChild(int pid, std::shared_ptr<CallLog> log) : pid_(pid), log_(std::move(log)) {}
    int pid() const override { return pid_; }
    Status terminate() override;
    Status wait() override;
    // What `ending` holds (not logged: the readiness wait asks it often).
    std::optional<platform::ChildExit> exited() override;

    // A shared cell the test keeps to end the child (from any thread, under its lock) after
    // handing the child over.
    struct Ending {
        std::mutex mutex;
        std::optional<platform::ChildExit> how;
    };
    std::shared_ptr<Ending> ending = std::make_shared<Ending>();

  private:
    int pid_;
    std::shared_ptr<CallLog> log_;
};

// Records "list", "kill:<pid>" and "kill_group:<pgid>". The running processes' start times
// are `started` (this process, `self`, started at `self_started`).
class FakeProcessTable : public platform::ProcessTable {
  public:
    explicit FakeProcessTable(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    std::vector<platform::ProcessEntry> entries;
    int self = 1000;
    std::uint64_t self_started = 77;
    std::map<int, std::uint64_t> started;

    std::vector<platform::ProcessEntry> list() override;
    std::optional<std::uint64_t> start_time(int pid) override;
    int own_pid() override { return self; }
    std::uint64_t space = 4026531836;
    std::uint64_t pid_space() override { return space; }
    bool marks_in_environment = true;
    bool reads_marks_from_environment() override { return marks_in_environment; }
    void kill(int pid) override;
    void kill_group(int pgid) override;

    // The mark this table's own shell gives its backend.
    platform::ShellMark own_mark() const { return {self, self_started, "zaltor", space}; }

  private:
    std::shared_ptr<CallLog> log_;
};

// A port on which the process group `group` alone listens, at 127.0.0.1 and [::1].
platform::PortListenersLookup only_group_listens(int group);

}  // namespace zaltor::testing
