/*
 * Records requests to end or wait for processes as text lines in a shared log, while no real
 * process is touched. A child and a process table given the same log write into one list, so a
 * test can check the order of calls across both.
 */
#include "support/fake_process.h"

namespace zaltor::testing {

void CallLog::add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

// Returns a copy made under the lock, so the caller can read it while other threads add.
std::vector<std::string> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

Status FakeChild::terminate() {
    log_->add("terminate:" + std::to_string(pid_));
    return Status::success();
}

Status FakeChild::wait() {
    log_->add("wait:" + std::to_string(pid_));
    return Status::success();
}

std::optional<platform::ChildExit> FakeChild::exited() {
    std::lock_guard lock(ending->mutex);
    return ending->how;
}

std::vector<platform::ProcessEntry> FakeProcessTable::list() {
    log_->add("list");
    return entries;
}

std::optional<std::uint64_t> FakeProcessTable::start_time(int pid) {
    // The table's own process is answered first, so an entry for it in the map has no effect.
    if (pid == self) return self_started;
    const auto it = started.find(pid);
    if (it == started.end()) return std::nullopt;
    return it->second;
}

void FakeProcessTable::kill(int pid) {
    log_->add("kill:" + std::to_string(pid));
}

void FakeProcessTable::kill_group(int pgid) {
    log_->add("kill_group:" + std::to_string(pgid));
}

platform::PortListenersLookup only_group_listens(int group) {
    // The port is ignored: with group 5, asking for 5 gives in_group true and asking for 9 gives
    // false.
    return [group](int, int asked) {
        return std::vector<platform::PortListener>{{.pid = group,
                                                    .name = "zaltor_backend",
                                                    .group = group,
                                                    .in_group = asked == group,
                                                    .reaches_v4 = true,
                                                    .reaches_v6 = true}};
    };
}

}  // namespace zaltor::testing
