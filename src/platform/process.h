// Child processes: start, stop, wait; the process table for the clean-up sweep.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell_mark.h"
#include "platform/util/result.h"

namespace zaltor::platform {

enum class OutputStream { out, err };
// Receives the child's output as it is read, in pieces of any size (a line may be split
// across calls), from a reader thread of its own; `bytes` is empty once for each stream at
// its end.
using OutputSink = std::function<void(OutputStream stream, std::string_view bytes)>;

struct SpawnOptions {
    std::filesystem::path program;
    std::vector<std::string> args;  // not including the program itself
    // Added to (or replacing in) the inherited environment, in this order.
    std::vector<std::pair<std::string, std::string>> env_additions;
    std::filesystem::path working_dir;  // empty: inherit
    // Set: standard output and error go to pipes read into this sink. Empty: inherited.
    OutputSink output = {};
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
    bool signaled = false;
    int code = 0;  // the exit code, or the signal number when `signaled`
};

// A started child. It runs in a process group of its own, so its whole tree can be stopped.
// Standard input is inherited, and so are output and error unless a sink is given.
// The child's tree never outlives this process: when this process ends, however it ends
// (exit, crash, abort, forced kill), or when the ChildProcess is destroyed, whatever is left
// of the tree is ended (a group watchdog on POSIX, a kill-on-close Job Object on Windows).
class ChildProcess {
  public:
    virtual ~ChildProcess() = default;
    virtual int pid() const = 0;
    // Forced termination of the child itself (SIGKILL; TerminateProcess with code 1 on
    // Windows). A child that has already ended is not a failure.
    virtual Status terminate() = 0;
    // Blocks until the child has ended (and reaps it).
    virtual Status wait() = 0;
    // Does not block: how the child ended once it has (reaping it), nothing while it runs.
    // Asked again after the end, it gives the same answer.
    virtual std::optional<ChildExit> exited() = 0;
};

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnOptions& options);

// One process as the clean-up sweep sees it.
struct ProcessEntry {
    int pid = 0;
    std::string image_name;    // file name of the executable, e.g. "zaltor_backend"
    std::string command_line;  // arguments joined by single spaces
    // Names of the variables of its environment, never their values (a value may be a
    // secret). Empty when the environment cannot be read.
    std::vector<std::string> environment_names;
    // The shell that started it, when the process carries a mark: on Linux the mark variable
    // of its environment; on Windows its parent, for an executable inside an installation of
    // ours (see docs/windows.md).
    std::optional<ShellMark> shell = std::nullopt;
    // Whether it runs as the current user. Only such processes are ever stopped.
    bool same_user = true;
    // Full path of its executable; empty when it cannot be read.
    std::filesystem::path image_path = {};
};

// The processes of the OS process table (except this process).
class ProcessTable {
  public:
    virtual ~ProcessTable() = default;
    // The current user's processes (on Windows, where the snapshot holds every user's, each
    // says whether it is the current user's).
    virtual std::vector<ProcessEntry> list() = 0;
    // When process `pid` (of any user) started, in a unit of the system's own that only
    // compares for equality (clock ticks since boot on Linux, the creation FILETIME on
    // Windows); nothing when no such process runs.
    virtual std::optional<std::uint64_t> start_time(int pid) = 0;
    // This process's id.
    virtual int own_pid() = 0;
    // The space this process's ids belong to (Linux: the inode of its pid namespace); 0 where
    // the system has one space only.
    virtual std::uint64_t pid_space() { return 0; }
    // Whether list() reads a process's shell mark from its environment (shell_mark_variable).
    // Where it does not (Windows tells a backend by its place and parent), a shell gives its
    // backend no mark: nothing would read it.
    virtual bool reads_marks_from_environment() { return true; }
    virtual void kill(int pid) = 0;         // forced
    virtual void kill_group(int pgid) = 0;  // forced, the whole process group
};

}  // namespace zaltor::platform
