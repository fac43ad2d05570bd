// What each operating system's folder (posix/, win32/) implements, for the one assembly of the
// platform object in os_platform.cpp beside this header.
//
// Only the operating-system layer and its own tests include this header: the core reaches
// these services through the platform object it is given.
#pragma once

#include "platform/os/layer.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/util/queued_console.h"

namespace zaltor::platform {

// The services of the object's Environment member, and the facts of the running executable.
std::optional<std::string> env_text(const char* name);
std::optional<std::filesystem::path> user_data_dir();
std::filesystem::path temp_dir();
std::string system_error_text(int error_number);
std::string folder_as_file_error_text();
std::optional<std::filesystem::path> executable_path();
std::string target_triple();

// Console lines (the object's Console member, os_console.cpp), and the wait for what is queued
// of them when the process ends: at most console_flush_limit for both streams together.
void console_out(std::string_view line);
void console_err(std::string_view line);
inline constexpr std::chrono::milliseconds console_flush_limit{250};
void flush_console();
// What the system's standard streams are, for the process's console (StandardStreams); its
// at_exit is the console's own.
StandardStreamSystem standard_stream_system();

// The process's own life: the end of the object's exit_now member, and a start of the running
// executable anew with the same command-line arguments, detached from this process (a new
// session) and not waited for, which the shells' relaunch uses.
[[noreturn]] void exit_now(int code);
Status spawn_self_detached();

// The live process table of this machine (the object's processes member).
ProcessTable& system_process_table();

// The services of the object's Files member (their contracts are written there).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);
Status read_regular_file_in_pieces(const std::filesystem::path& path, const PieceTaker& take);
Status write_file_atomically(const std::filesystem::path& requested, std::string_view bytes);
Status replace_content(const std::filesystem::path& requested, std::string_view bytes);
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);
Status create_empty_file(const std::filesystem::path& path);
Status make_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative);
Result<std::unique_ptr<FileReader>> open_for_reading(const std::filesystem::path& path);

// The services of the object's Registry member.
std::unique_ptr<RegistryKeyReader> open_user_key_for_read(std::string_view key_path);
Status write_user_text(std::string_view key_path, std::string_view value_name,
                       std::string_view value);

// What differs between the systems beyond the services above: the digest and Base64 of the
// system's crypto library, executable file names and the matching of process images.
std::unique_ptr<Sha256> new_sha256();
std::string base64(std::span<const std::uint8_t> bytes);
std::string executable_name(std::string_view stem);
bool image_matches(std::string_view image_name, std::string_view wanted, ImageRule rule);

// What the process needs of the system before anything runs (the platform object's assembly
// calls it): on POSIX, a write to a closed console or pipe fails instead of ending the process,
// and a write to the terminal from the background never stops it.
void prepare_process();

// The services of this system, each group alone (for the system's own code, such as the
// registry store that keeps its values in a file).
Environment os_environment();
Files os_files();
Registry os_registry();

}  // namespace zaltor::platform
