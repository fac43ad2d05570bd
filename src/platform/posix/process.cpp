// Placeholder: replaced by the POSIX process implementation.
#include "platform/process.h"

#include <unistd.h>

#include <cstdio>

namespace zaltor::platform {

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnOptions&) {
    return Result<std::unique_ptr<ChildProcess>>::failure("process start not available");
}

Status spawn_self_detached() { return Status::failure("relaunch not available"); }

void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

namespace {
class NoProcessTable : public ProcessTable {
public:
    std::vector<ProcessEntry> list() override { return {}; }
    void kill(int) override {}
    void kill_group(int) override {}
};
}  // namespace

ProcessTable& system_process_table() {
    static NoProcessTable table;
    return table;
}

}  // namespace zaltor::platform
