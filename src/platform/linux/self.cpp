// What Linux tells a process of itself, from /proc/self: its executable and its arguments.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/proc_files.h"
#include "platform/os/os_services.h"
#include "platform/posix/system_facts.h"

namespace zaltor::platform {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

namespace posix {

// Arguments of this process, from /proc/self/cmdline.
std::vector<std::string> own_arguments() {
    const std::string all = procfs::read_small_file("/proc/self/cmdline");
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) args.push_back(current);
    return args;
}

}  // namespace posix

}  // namespace zaltor::platform
