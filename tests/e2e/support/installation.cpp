/*
 * Lays out a throwaway installation: the shell's executable in its own folder, beside separate
 * folders for each kind of user data. The constructor creates those folders and then points the
 * environment variables at them, so a shell started with that environment stays inside. Tests may
 * change the environment or add files before they start the shell.
 */
#include "support/installation.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace zaltor::e2e {

namespace fs = std::filesystem;

Installation::Installation(const fs::path& shell_exe) : exe_name_(shell_exe.filename().string()) {
    fs::create_directories(install_dir());
    for (const auto& folder :
         {local_app_data(), app_data(), config_home(), data_home(), home(), tmp()}) {
        fs::create_directories(folder);
    }
    // A hard link when the file systems allow it (fast), a copy otherwise. Not a symbolic
    // link: the shell finds its installation through /proc/self/exe, which resolves those.
    std::error_code ec;
    // With the error code this call does not throw, so a refused link falls through to the copy.
    fs::create_hard_link(shell_exe, exe(), ec);
    if (ec) fs::copy_file(shell_exe, exe(), fs::copy_options::overwrite_existing);

    environment_ = {
        {"LOCALAPPDATA", local_app_data().string()},
        {"APPDATA", app_data().string()},
        {"XDG_CONFIG_HOME", config_home().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"XDG_CACHE_HOME", (home() / ".cache").string()},
        {"HOME", home().string()},
        {"TMPDIR", tmp().string()},
    };
}

fs::path Installation::exe() const {
    return install_dir() / exe_name_;
}

// Each backslash-separated part becomes a folder: "Software\\Zaltor" in C++ gives
// hkcu/Software/Zaltor/values.json. Only the path is built; the file need not exist.
fs::path Installation::registry_file(std::string_view key_path) const {
    fs::path file = config_home() / "hkcu";
    std::string key(key_path);
    std::size_t start = 0;
    for (std::size_t end; (end = key.find('\\', start)) != std::string::npos; start = end + 1) {
        file /= key.substr(start, end - start);
    }
    return file / key.substr(start) / "values.json";
}

fs::path Installation::add_file(const fs::path& relative, std::string_view bytes) {
    const fs::path path = install_dir() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one check covers both.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

fs::path Installation::add_copy(const fs::path& source, const fs::path& relative) {
    const fs::path path = install_dir() / relative;
    fs::create_directories(path.parent_path());
    // Replaces an earlier file of that name, so a test can install twice.
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
}

}  // namespace zaltor::e2e
