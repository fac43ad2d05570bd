// The shell executable started by a test: its own process group, its standard output and
// error captured to files, waits with deadlines, and a stop that reaches only what it started.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/installation.h"

namespace zaltor::e2e {

using namespace std::chrono_literals;

// Generous: the sanitizer build of WebKit starts slowly.
inline constexpr std::chrono::milliseconds default_deadline = 60s;

class ShellProcess {
  public:
    // Starts installation.exe() with `args`, this process's environment plus the
    // installation's variables, the installation folder as working folder, and standard output
    // and error going to files in the installation's root ("<name>.stdout", "<name>.stderr").
    // Throws when the process cannot be started.
    static std::unique_ptr<ShellProcess> start(const Installation& installation,
                                               const std::string& name = "shell",
                                               const std::vector<std::string>& args = {});
    // The same, but running `command` (program and its arguments) in place of the shell, for
    // tests that start the shell through a wrapper.
    static std::unique_ptr<ShellProcess> start_command(const Installation& installation,
                                                       const std::string& name,
                                                       const std::vector<std::string>& command);
    ~ShellProcess();  // stop()
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;

    int pid() const { return pid_; }
    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }
    std::vector<std::string> out_lines() const;
    std::vector<std::string> err_lines() const;

    // True while the process has not ended (reaps it when it has).
    bool running();
    // Once ended: the exit status, or 128 + the signal that ended it.
    std::optional<int> exit_status();

    // Polls `condition` until it holds (true), the deadline passes or the process ends with
    // the condition still false (false).
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = default_deadline);
    bool wait_for_out(std::string_view text, std::chrono::milliseconds deadline = default_deadline);
    bool wait_for_err(std::string_view text, std::chrono::milliseconds deadline = default_deadline);
    // Waits for the process to end; its status, or nothing at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline = default_deadline);

    // Ends the process: SIGTERM to its process group, then SIGKILL to the group after
    // `grace`. The group holds only the process and the children it did not move to a group
    // of their own.
    void stop(std::chrono::milliseconds grace = 3s);

    // Stdout and stderr as one text, for failure messages.
    std::string transcript() const;

  private:
    ShellProcess(int pid, std::filesystem::path out, std::filesystem::path err)
        : pid_(pid), out_path_(std::move(out)), err_path_(std::move(err)) {}
    void reap(bool block);
    int pid_;
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
    std::optional<int> status_;
};

// True when `lines` holds `expected` in this order (other lines may come between them).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

}  // namespace zaltor::e2e
