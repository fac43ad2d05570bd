// Environment, well-known folders and facts about the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zaltor::platform {

// The variable's value when it is set and is valid UTF-8; nothing otherwise.
std::optional<std::string> env_text(const char* name);

// The per-user data folder used when the Windows variables (LOCALAPPDATA, APPDATA) are not
// set: $XDG_DATA_HOME, else $HOME/.local/share. Nothing when neither can be formed.
std::optional<std::filesystem::path> user_data_dir();

// The system's temporary-files folder ($TMPDIR, else /tmp).
std::filesystem::path temp_dir();

// Full path of the running executable; nothing when it cannot be determined.
std::optional<std::filesystem::path> executable_path();

// The target triple that names the backend executable for this build,
// e.g. "x86_64-unknown-linux-gnu".
std::string target_triple();

// The operating system's text for an error number (errno on POSIX).
std::string system_error_text(int error_number);

// The operating system's text for a folder opened as a file: EISDIR on POSIX; Windows refuses
// it as access denied.
std::string folder_as_file_error_text();

}  // namespace zaltor::platform
