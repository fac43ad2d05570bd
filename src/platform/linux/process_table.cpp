// The process table of Linux, read from /proc: this user's processes with their image, command
// line, the names of their environment variables and the shell's mark; start times; kills by
// process and by group.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/linux/proc_files.h"
#include "platform/os/os_services.h"
#include "platform/process.h"

namespace zaltor::platform {
namespace {

namespace fs = std::filesystem;

std::string command_line_of(const fs::path& proc_dir) {
    std::string raw = procfs::read_small_file(proc_dir / "cmdline");
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    for (char& c : raw) {
        if (c == '\0') c = ' ';
    }
    return raw;
}

// From /proc/<pid>/environ (NUL-separated NAME=value entries): the names of the variables, and
// the value of one alone, the shell's mark, which is no secret.
void read_environment(const fs::path& proc_dir, ProcessEntry& entry) {
    const std::string raw = procfs::read_small_file(proc_dir / "environ");
    std::string_view rest(raw);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view item = rest.substr(0, end);
        const auto eq = item.find('=');
        if (eq != std::string_view::npos && eq > 0) {
            const std::string_view name = item.substr(0, eq);
            entry.environment_names.emplace_back(name);
            if (name == shell_mark_variable) entry.shell = parse_shell_mark(item.substr(eq + 1));
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

fs::path image_path_of(const fs::path& proc_dir) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc_dir / "exe", ec);
    return ec ? fs::path() : exe;
}

class ProcFsTable : public ProcessTable {
  public:
    std::vector<ProcessEntry> list() override {
        std::vector<ProcessEntry> out;
        const uid_t me = ::getuid();
        const pid_t self = ::getpid();
        std::error_code ec;
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            int pid = 0;
            std::from_chars(name.data(), name.data() + name.size(), pid);
            if (pid <= 0 || pid == self) continue;
            struct stat st {};
            if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
            ProcessEntry entry{.pid = pid,
                               .image_name = procfs::image_name_of(it->path()),
                               .command_line = command_line_of(it->path()),
                               .environment_names = {},
                               .shell = std::nullopt,
                               .same_user = true,
                               .image_path = image_path_of(it->path())};
            read_environment(it->path(), entry);
            out.push_back(std::move(entry));
        }
        return out;
    }

    // /proc/<pid>/stat is readable for every user's process.
    std::optional<std::uint64_t> start_time(int pid) override {
        if (pid <= 0) return std::nullopt;
        return procfs::start_time_of(fs::path("/proc") / std::to_string(pid));
    }

    int own_pid() override { return static_cast<int>(::getpid()); }

    // Shells in other pid namespaces (containers, sandboxes) give marks whose pids mean
    // nothing here.
    std::uint64_t pid_space() override {
        struct stat st {};
        if (::stat("/proc/self/ns/pid", &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.st_ino);
    }

    // Never a group or pid that would reach beyond one process tree (0, 1, -1 and this
    // process's own group).
    void kill(int pid) override {
        if (pid <= 1 || pid == ::getpid()) return;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    void kill_group(int pgid) override {
        if (pgid <= 1 || pgid == ::getpgrp()) return;
        ::kill(-static_cast<pid_t>(pgid), SIGKILL);
    }
};

}  // namespace

ProcessTable& system_process_table() {
    static ProcFsTable table;
    return table;
}

}  // namespace zaltor::platform
