/*
 * Finds the user's home, data and temporary folders, asking the environment first, and words
 * system errors. Folder lookups read variables through env_text, so one that is unset or not valid
 * UTF-8 counts as absent, and callers skip an empty one too. Without a usable XDG_DATA_HOME, the
 * data folder depends on the home lookup and is nothing when that fails.
 */
#include "platform/os/os_services.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/posix/system_facts.h"
#include "platform/util/utf8.h"

namespace zaltor::platform {

std::optional<std::string> env_text(const char* name) {
    // The shell never changes its environment, so reading it from any thread is safe.
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (v == nullptr) return std::nullopt;
    std::string s(v);
    if (!is_valid_utf8(s)) return std::nullopt;
    return s;
}

namespace posix {

std::optional<std::filesystem::path> home_folder() {
    if (auto home = env_text("HOME"); home && !home->empty()) return std::filesystem::path(*home);
    // Without HOME, the account database's home of this user: never a folder others share.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Starting from 16384 bytes, six doublings reach
        // 1048576, where another ERANGE gives up.
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 with found null, so both are checked.
        if (rc != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
        // pw_dir points into buffer, so the path copies it before buffer is freed.
        return std::filesystem::path(found->pw_dir);
    }
}

}  // namespace posix

std::optional<std::filesystem::path> user_data_dir() {
    if (auto xdg = env_text("XDG_DATA_HOME"); xdg && !xdg->empty())
        return std::filesystem::path(*xdg);
    if (auto home = posix::home_folder()) return *home / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path temp_dir() {
    if (auto t = env_text("TMPDIR"); t && !t->empty()) return std::filesystem::path(*t);
    return "/tmp";
}

std::string target_triple() {
    return ZALTOR_TARGET_TRIPLE;
}

std::string system_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

std::string folder_as_file_error_text() {
    return system_error_text(EISDIR);
}

}  // namespace zaltor::platform
