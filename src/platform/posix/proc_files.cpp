/*
 * Looks up facts about a process in its /proc folder and keeps no state; an entry that cannot be
 * read, as when the process has ended, gives an empty or zero result, not an error.
 */
#include "platform/posix/proc_files.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

namespace zaltor::platform::posix {

namespace fs = std::filesystem;

std::string read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string image_name_of(const fs::path& proc_dir) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc_dir / "exe", ec);
    if (!ec && !exe.empty()) {
        std::string name = exe.filename().string();
        constexpr std::string_view deleted = " (deleted)";
        // Linux adds this mark once the executable's file is unlinked; "app (deleted)" becomes
        // "app".
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
            name.resize(name.size() - deleted.size());
        }
        return name;
    }
    // The kernel cuts a program's comm to 15 characters, so a long name comes back shortened.
    std::string comm = read_small_file(proc_dir / "comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return comm;
}

int process_group_of(const fs::path& proc_dir) {
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const std::string stat = read_small_file(proc_dir / "stat");
    // The last parenthesis ends comm: "7 (a) b) S 1 7" leaves "S 1 7", so group is 7.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0, group = 0;
    if (!(rest >> state >> parent >> group)) return 0;
    return group;
}

}  // namespace zaltor::platform::posix
