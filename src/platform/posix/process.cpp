// Child processes on POSIX: posix_spawn into a process group of its own, SIGKILL, waitpid;
// the detached relaunch of this executable.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/os/os_services.h"
#include "platform/posix/group_watchdog.h"
#include "platform/posix/output_pipes.h"
#include "platform/posix/system_facts.h"
#include "platform/posix/tree_mark.h"

// POSIX leaves its declaration to the program; glibc's <unistd.h> has one, others do not.
extern char** environ;  // NOLINT(readability-redundant-declaration): redundant on glibc only

namespace zaltor::platform {
namespace {

namespace fs = std::filesystem;

// The inherited environment with each addition replacing a variable of the same name or
// appended, in the order given.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [key, value] : additions) {
            if (name == key) replaced = true;
        }
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [key, value] : additions) {
        std::string entry = key;
        entry += '=';
        entry += value;
        env.push_back(std::move(entry));
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

class PosixChild : public ChildProcess {
  public:
    PosixChild(pid_t pid, int watchdog, const posix::TreeMark& mark)
        : pid_(pid), watchdog_(watchdog), mark_(mark) {}
    // Whatever is left of the child's tree is stopped: here at once the processes that carry
    // its mark (those in sessions of their own included), then the watchdog the group.
    ~PosixChild() override {
        posix::kill_marked_tree(mark_);
        posix::close_group_watchdog(watchdog_);
    }

    int pid() const override { return static_cast<int>(pid_); }

    Status terminate() override {
        std::lock_guard lock(mutex_);
        if (reaped_) return Status::success();  // ended and reaped: the pid may be reused
        if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) {
            return Status::failure(system_error_text(errno));
        }
        return Status::success();
    }

    Status wait() override {
        std::lock_guard lock(mutex_);
        if (reaped_) return Status::success();
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, 0);
            if (r == pid_) break;
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno == ECHILD) {  // reaped elsewhere: how it ended is unknown
                reaped_ = true;
                return Status::success();
            }
            return Status::failure(system_error_text(errno));
        }
        record(status);
        return Status::success();
    }

    std::optional<ChildExit> exited() override {
        std::lock_guard lock(mutex_);
        if (reaped_) return ending_;
        int status = 0;
        pid_t r = 0;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            record(status);
        } else if (r < 0 && errno == ECHILD) {
            reaped_ = true;
            ending_ = ChildExit{};
        }
        return ending_;
    }

  private:
    void record(int status) {
        reaped_ = true;
        if (WIFSIGNALED(status)) {
            ending_ = ChildExit{.signaled = true, .code = WTERMSIG(status)};
        } else {
            ending_ = ChildExit{.signaled = false, .code = WEXITSTATUS(status)};
        }
    }

    pid_t pid_;
    int watchdog_;
    const posix::TreeMark mark_;
    std::mutex mutex_;
    bool reaped_ = false;
    std::optional<ChildExit> ending_;  // set once reaped
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnOptions& options) {
    using R = Result<std::unique_ptr<ChildProcess>>;

    // The program is resolved against this process's folder, before the child changes its own.
    std::error_code ec;
    const fs::path program = fs::absolute(options.program, ec);
    if (ec) return R::failure(system_error_text(ec.value()));

    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    for (const auto& a : options.args) argv_text.push_back(a);
    // Every process of the child's tree inherits its mark, by which the tree is stopped.
    const posix::TreeMark mark = posix::make_tree_mark();
    std::vector<std::string> env_text_list = child_environment(options.env_additions);
    env_text_list.emplace_back(mark.entry, mark.size);
    std::vector<char*> argv = pointers(argv_text);
    std::vector<char*> envp = pointers(env_text_list);

    posix::OutputPipes pipes;
    if (options.output) {
        auto opened = posix::open_output_pipes();
        if (!opened) return R::failure(opened.error());
        pipes = opened.value();
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.output) {
        posix_spawn_file_actions_adddup2(&actions, pipes.out_write, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes.err_write, STDERR_FILENO);
    }
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }
    // Own process group (so the whole tree can be stopped), default signal handling and an
    // empty signal mask whatever this process has set up for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTTOU);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (options.output) {
        posix::close_write_ends(pipes);
        if (rc != 0) {
            posix::close_read_ends(pipes);
        } else {
            posix::start_output_reader(pipes, options.output);
        }
    }
    if (rc != 0) return R::failure(system_error_text(rc));
    // The child leads its own group (pgid == pid); its watchdog ends that group when this
    // process ends, however it ends. Without one the child is not let run.
    const int watchdog = posix::start_group_watchdog(pid, mark);
    if (watchdog < 0) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return R::failure(system_error_text(e));
    }
    return R::success(std::make_unique<PosixChild>(pid, watchdog, mark));
}

Status spawn_self_detached() {
    // The executable's real path, so the new process shows under its own name in the
    // process table (not "exe").
    const std::optional<fs::path> self = executable_path();
    if (!self) return Status::failure("the path of the running executable is unknown");
    const std::string program = self->string();
    std::vector<std::string> args = posix::own_arguments();
    if (args.empty()) args.push_back(program);
    std::vector<char*> argv = pointers(args);

    int report[2];
    if (posix::open_private_pipe(report) != 0) return Status::failure(system_error_text(errno));

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Status::failure(system_error_text(e));
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here on: the parent may run several threads.
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child != 0) ::_exit(child < 0 ? 1 : 0);
        sigset_t empty;
        sigemptyset(&empty);
        // The forked child has one thread.
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);  // NOLINT(concurrency-mt-unsafe)
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        ::execv(program.c_str(), argv.data());
        const int e = errno;
        [[maybe_unused]] ssize_t w = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Status::failure("fork failed");
    }
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        return Status::failure(system_error_text(child_error));
    }
    return Status::success();
}

void exit_now(int code) {
    flush_console();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace zaltor::platform
