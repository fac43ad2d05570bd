#include "platform/linux/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string_view>
#include <system_error>

namespace zaltor::platform::procfs {

namespace fs = std::filesystem;

std::string read_small_file(const fs::path& path) {
    // Plain reads rather than a stream: a process that ends while its files are read makes
    // read() fail (ESRCH), and a file stream turns that failure into an exception.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            content.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            if (got < 0) content.clear();  // half a file is no answer
            break;
        }
    }
    ::close(fd);
    return content;
}

std::string image_name_of(const fs::path& proc_dir) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc_dir / "exe", ec);
    if (!ec && !exe.empty()) {
        std::string name = exe.filename().string();
        constexpr std::string_view deleted = " (deleted)";
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
            name.resize(name.size() - deleted.size());
        }
        return name;
    }
    std::string comm = read_small_file(proc_dir / "comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return comm;
}

namespace {

// The fields of <proc_dir>/stat after "pid (comm)", the first being the state (field 3); empty
// when it cannot be read. comm may hold spaces and parentheses.
std::istringstream stat_fields(const fs::path& proc_dir) {
    const std::string stat = read_small_file(proc_dir / "stat");
    const auto close = stat.rfind(')');
    return std::istringstream(close == std::string::npos ? std::string() : stat.substr(close + 1));
}

}  // namespace

int process_group_of(const fs::path& proc_dir) {
    std::istringstream rest = stat_fields(proc_dir);
    std::string state;
    int parent = 0;
    int group = 0;
    if (!(rest >> state >> parent >> group)) return 0;
    return group;
}

std::optional<std::uint64_t> start_time_of(const fs::path& proc_dir) {
    std::istringstream rest = stat_fields(proc_dir);
    std::string field;
    // Fields 3 to 21 come before the start time.
    for (int n = 3; n < 22; ++n) {
        if (!(rest >> field)) return std::nullopt;
    }
    std::uint64_t started = 0;
    if (!(rest >> started)) return std::nullopt;
    return started;
}

}  // namespace zaltor::platform::procfs
