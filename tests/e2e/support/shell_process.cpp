/*
 * Starts a program in an installation's folder, follows its output through files and ends it
 * together with its process group. start() puts the installed executable in front of the arguments
 * and hands over to start_command(), which spawns the process. The waits with a deadline go
 * through wait_until(), whose polling also reaps the child. The first successful reap() stores
 * status_, and from then on the object answers from it without asking the system again.
 */
#include "support/shell_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zaltor::e2e {

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> child_environment(const Installation& installation) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        // Split at the first '=' only, so A=b=c gives A the value b=c.
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : installation.environment()) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The pointers borrow the strings' buffers: texts must outlive the result and stay unchanged. The
// closing null ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

std::unique_ptr<ShellProcess> ShellProcess::start(const Installation& installation,
                                                  const std::string& name,
                                                  const std::vector<std::string>& args) {
    std::vector<std::string> command{installation.exe().string()};
    command.insert(command.end(), args.begin(), args.end());
    return start_command(installation, name, command);
}

std::unique_ptr<ShellProcess> ShellProcess::start_command(const Installation& installation,
                                                          const std::string& name,
                                                          const std::vector<std::string>& command) {
    const auto out = installation.root() / (name + ".stdout");
    const auto err = installation.root() / (name + ".stderr");
    std::vector<std::string> argv_texts = command;
    std::vector<std::string> env_texts = child_environment(installation);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added and before the program is loaded, so a relative argv[0]
    // is looked up from the installation folder.
    posix_spawn_file_actions_addchdir_np(&actions, installation.install_dir().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, named by its pid

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so rc, not errno, goes to strerror.
    if (rc != 0)
        throw std::runtime_error("cannot start the shell: " + std::string(std::strerror(rc)));
    return std::unique_ptr<ShellProcess>(new ShellProcess(pid, out, err));
}

ShellProcess::~ShellProcess() {
    stop();
}

std::vector<std::string> ShellProcess::out_lines() const {
    return split_lines(out());
}
std::vector<std::string> ShellProcess::err_lines() const {
    return split_lines(err());
}

void ShellProcess::reap(bool block) {
    // A reaped pid may be given to another process, so it is not waited for twice.
    if (status_) return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // WNOHANG gives 0 while the child still runs; status_ then stays empty.
    if (r != pid_) return;
    // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ShellProcess::running() {
    reap(false);
    return !status_;
}

std::optional<int> ShellProcess::exit_status() {
    reap(false);
    return status_;
}

bool ShellProcess::wait_until(const std::function<bool()>& condition,
                              std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        // The process may have made the condition true just before ending, after the check above,
        // so it is checked once more.
        if (!running()) return condition();
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(25ms);
    }
}

bool ShellProcess::wait_for_out(std::string_view text, std::chrono::milliseconds deadline) {
    return wait_until([&] { return out().find(text) != std::string::npos; }, deadline);
}

bool ShellProcess::wait_for_err(std::string_view text, std::chrono::milliseconds deadline) {
    return wait_until([&] { return err().find(text) != std::string::npos; }, deadline);
}

std::optional<int> ShellProcess::wait_exit(std::chrono::milliseconds deadline) {
    // A condition that never holds leaves only the end of the process or the deadline to finish
    // the wait.
    wait_until([] { return false; }, deadline);
    return exit_status();
}

void ShellProcess::stop(std::chrono::milliseconds grace) {
    // Makes a second call, such as the destructor's after an explicit stop(), do nothing.
    if (!running()) return;
    ::kill(-pid_, SIGTERM);
    if (wait_exit(grace)) return;
    ::kill(-pid_, SIGKILL);
    // Blocks until the killed process is collected, so no zombie remains.
    reap(true);
}

std::string ShellProcess::transcript() const {
    return "--- stdout ---\n" + out() + "--- stderr ---\n" + err();
}

bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    std::size_t next = 0;
    // Greedy match: for lines a, x, b and expected a, b, next goes 0, 1, 1, 2 and the result is
    // true. A line repeated in expected must occur at least as often in lines.
    for (const auto& line : lines) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

}  // namespace zaltor::e2e
