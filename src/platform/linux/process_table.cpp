// The process table of Linux, read from /proc: this user's processes with their image, command
// line and the names of their environment variables; kills by process and by group.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

// The names of the variables in /proc/<pid>/environ (NUL-separated NAME=value entries).
std::vector<std::string> environment_names_of(const fs::path& proc_dir) {
    const std::string raw = procfs::read_small_file(proc_dir / "environ");
    std::vector<std::string> names;
    std::string_view rest(raw);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && eq > 0) names.emplace_back(entry.substr(0, eq));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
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
            const int pid = std::atoi(name.c_str());
            if (pid <= 0 || pid == self) continue;
            struct stat st {};
            if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
            out.push_back({pid, procfs::image_name_of(it->path()), command_line_of(it->path()),
                           environment_names_of(it->path())});
        }
        return out;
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
