// The platform object: every service of the operating system and the windowing toolkit that
// the core uses, gathered in one value.
//
// The entry point builds it once (desktop_platform() in the executable) and passes it down;
// tests start from os_platform() and replace the services they fake. The core reaches the
// machine only through this object and the neutral interfaces it names, so another platform
// is added by implementing these services in its own folder under src/platform/.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "platform/http.h"
#include "platform/port_owner.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/util/result.h"

namespace zaltor::platform {

// An incremental SHA-256 digest.
class Sha256 {
  public:
    virtual ~Sha256() = default;
    virtual void update(std::span<const std::uint8_t> bytes) = 0;
    // The 32-byte digest of everything given; the object is not used afterwards.
    virtual std::array<std::uint8_t, 32> finish() = 0;
};

// How a clean-up step compares a running process's image name with a wanted name.
enum class ImageRule {
    exact,        // the executable named `wanted` (with the platform's executable suffix)
    interpreter,  // an interpreter of the family `wanted` ("python": python3, python3.11 ...)
};

// Builds the shell, creates the configured main window, calls the set-up hook and runs the
// event loop on the calling thread, which becomes the UI thread. Returns only on failure (the
// process ends from a handler); the error says what failed.
using ShellRunner = std::function<Status(shell::ShellParts)>;

// What the engine lacks to run, found before anything started.
struct EngineRefusal {
    // For the trace: the system's reason.
    std::string detail;
    // What is missing and how to get it, for the user, in `language` ("en", else French).
    std::function<std::string(std::string_view language)> text;
    // Shows `text` in a modal error box titled `title`; returns once the user closed it.
    std::function<void(std::string_view title, std::string_view text)> show;
};
using EngineCheck = std::function<std::optional<EngineRefusal>()>;
using HttpSender = std::function<Result<HttpResponse>(const HttpRequest&)>;
using Spawner = std::function<Result<std::unique_ptr<ChildProcess>>(const SpawnOptions&)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Who listens on a local TCP port, preferring a holder of process group `group` (0: none).
using PortLookup = std::function<std::optional<PortListener>(int port, int group)>;
// Every socket listening on a local TCP port, one entry each (see find_port_listeners).
using PortListenersLookup = std::function<std::vector<PortListener>(int port, int group)>;
// Binds a loopback address of a port for this process without listening (see port_owner.h).
using PortReserver = std::function<PortReserve(int port, IpFamily family)>;
// Takes the one-shell-per-user lock named `name` (see single_instance.h).
using InstanceClaimer = std::function<InstanceClaimResult(std::function<void()> on_bring_to_front,
                                                          const std::string& name)>;

// The reason given when a path holds a NUL character: the system would cut the path there.
inline constexpr const char* nul_in_path_text = "the path contains a NUL character";

// Environment variables, the well-known per-user folders and the system's error texts.
struct Environment {
    // The variable's value when it is set and is valid UTF-8; nothing otherwise.
    std::function<std::optional<std::string>(const char* name)> env_text;
    // The per-user data folder used when the Windows variables (LOCALAPPDATA, APPDATA) are not
    // set: $XDG_DATA_HOME, else $HOME/.local/share. Nothing when neither can be formed.
    std::function<std::optional<std::filesystem::path>()> user_data_dir;
    // The system's temporary-files folder ($TMPDIR, else /tmp).
    std::function<std::filesystem::path()> temp_dir;
    // The operating system's text for an error number (errno on POSIX).
    std::function<std::string(int error_number)> system_error_text;
    // The operating system's text for a folder opened as a file: EISDIR on POSIX; Windows
    // refuses it as access denied.
    std::function<std::string()> folder_as_file_error_text;
};

// Takes one piece of a file read in pieces; false stops the reading there.
using PieceTaker = std::function<bool(std::string_view piece)>;
// The size of the pieces of read_regular_file_in_pieces (the last may be shorter).
inline constexpr std::size_t file_piece_bytes = std::size_t{1} << 20;

// Whole-file reads, atomic whole-file writes, appends, and chunked reads of files of any size.
// Every error is the system's error text.
struct Files {
    // Reads a regular file whole. Never blocks on special files: a FIFO, device or folder is
    // refused ("not a regular file"), and so is a file larger than `max_bytes`.
    std::function<Result<std::string>(const std::filesystem::path& path, std::size_t max_bytes)>
        read_regular_file;
    // Reads a regular file from start to end, handing each piece to `take` (at most
    // file_piece_bytes at a time, one buffer for all), until the end or until `take` stops it;
    // both succeed. Special files are refused as read_regular_file refuses them.
    std::function<Status(const std::filesystem::path& path, const PieceTaker& take)>
        read_regular_file_in_pieces;
    // Replaces `path` with `bytes` atomically: the bytes go to a temporary file in the same
    // folder, which is flushed to disk and renamed over `path`. A reader sees either the old or
    // the new complete file, never a part, and a failed write (a full disk) leaves the old one
    // intact. A symbolic link at `path` is never followed: the new file replaces the link, and
    // what it pointed at is left as it was (on Windows, whose per-user folders the profile's
    // access list keeps to the user, a link is still followed to its final target). The new file
    // keeps the old one's permissions and owner. A folder, FIFO or device is refused without being
    // opened. Temporary files of an earlier interrupted write of the same file (their writer gone)
    // are removed. The folder must exist. (For the shell's own files: the per-user settings and
    // logs.)
    std::function<Status(const std::filesystem::path& path, std::string_view bytes)>
        write_file_atomically;
    // Gives `path` the content `bytes` as a write of the whole file in place would (a new file
    // is created; its folder must exist), and keeps the old content whole when the new one
    // cannot be written in full (a full disk, a quota). A file the writer may not write is
    // refused with the system's reason, as an in-place write is, even when its folder would let
    // a new file replace it; a writable file is written even when its folder is not; the file
    // keeps its other names (hard links), owner, group, mode, extended attributes and access
    // list. Where a rename over the file keeps all of that, the bytes are written beside and
    // renamed over it as write_file_atomically does; otherwise the room is reserved, then the
    // file is overwritten where it lies. Symbolic links, special files and leftover temporary
    // files are treated as write_file_atomically treats them.
    std::function<Status(const std::filesystem::path& path, std::string_view bytes)>
        replace_content;
    // Appends `bytes` with a single write on a handle opened for appending (the file is created
    // when missing) and closes it. No lock is taken: concurrent appenders' writes land whole,
    // one after the other. A symbolic link at `path` is refused, never followed.
    std::function<Status(const std::filesystem::path& path, std::string_view bytes)> append_to_file;
    // Creates `path` empty, replacing the content of an existing file. A symbolic link at
    // `path` is refused, never followed.
    std::function<Status(const std::filesystem::path& path)> create_empty_file;
    // Makes `base` / `relative` a folder of the user's own, for the shell's per-user files:
    // `base` must be a folder that others cannot write to (or, like the temporary folder, one
    // whose sticky bit keeps their hands off others' entries); each folder of `relative` below
    // it is created when missing (for this user only) and must belong to the user, and neither
    // others nor a group other than the user's own may write to it. The reason otherwise: a
    // folder of another user, or one that others may change, could hold links planted to make
    // the shell overwrite the user's files, or settings not the user's.
    std::function<Status(const std::filesystem::path& base, const std::filesystem::path& relative)>
        make_own_folder;
    // Opens `path` for reading from start to end in chunks.
    std::function<Result<std::unique_ptr<FileReader>>(const std::filesystem::path& path)>
        open_for_reading;
};

// Console lines on standard output and standard error. Each line is formatted whole, a line
// feed added, and queued for the stream's own writer thread, so a redirected stream shows every
// line as it happens, lines from two threads never mix, and the caller never waits for the
// stream: a stream nobody reads or a stopped terminal costs a bounded queue and dropped lines,
// whose number is written once the stream takes lines again (see queued_console.h). A missing or
// closed stream is not an error: the line is dropped. The process's end waits a moment for what
// is queued.
struct Console {
    std::function<void(std::string_view line)> out;
    std::function<void(std::string_view line)> err;
};

// The per-user registry (see registry.h).
struct Registry {
    // Opens the key for reading; nothing when the key does not exist or cannot be opened.
    std::function<std::unique_ptr<RegistryKeyReader>(std::string_view key_path)>
        open_user_key_for_read;
    // Opens or creates the key (and missing parents) and sets a REG_SZ value.
    std::function<Status(std::string_view key_path, std::string_view value_name,
                         std::string_view value)>
        write_user_text;
};

struct Platform {
    // Builds the windowing shell, runs its event loop; returns only on failure.
    ShellRunner run_shell;
    // The engine's check before anything starts (no lock, no backend); empty: nothing to check.
    EngineCheck check_engine;
    // The longest string the shell's page engine holds, in UTF-16 code units (set with
    // run_shell by the browser layer); 0 when no engine sets a limit.
    std::size_t longest_page_string = 0;
    // One HTTP request on a fresh connection.
    HttpSender http;
    // Child processes, and the process table of the clean-up sweep (never null).
    Spawner spawn;
    ProcessTable* processes = nullptr;
    // Who holds a local TCP port (the listener that matters: one outside the group first, see
    // find_port_listener; or every listener); the shell's hold on a loopback address of a port;
    // the one-shell-per-user lock.
    PortLookup port_listener;
    PortListenersLookup port_listeners;
    PortReserver reserve_port;
    InstanceClaimer claim_single_instance;
    // Pauses of the calling thread, and the wall clock.
    Sleeper sleep;
    std::function<std::chrono::system_clock::time_point()> wall_clock;
    // Full path of the running executable; nothing when it cannot be determined.
    std::function<std::optional<std::filesystem::path>()> executable_path;
    // The file name of the executable `stem` on this platform ("B" here, "B.exe" on Windows),
    // and the target triple that names the backend's target build.
    std::function<std::string(std::string_view stem)> executable_name;
    std::string target_triple;
    // Whether a process table's `image_name` is the image `wanted` under `rule`.
    std::function<bool(std::string_view image_name, std::string_view wanted, ImageRule rule)>
        image_matches;
    // A fresh SHA-256 digest, standard Base64 (with padding), and the OS's secure random
    // source (fills the span; aborts when the source is unusable).
    std::function<std::unique_ptr<Sha256>()> sha256;
    std::function<std::string(std::span<const std::uint8_t>)> base64;
    std::function<void(std::span<std::uint8_t>)> random_bytes;
    // Environment variables and folders, files, and the per-user registry.
    Environment environment;
    Files files;
    Registry registry;
    // Standard output and error.
    Console console;
    // Puts a fatal error in a native message box and waits until the user has read it. Needs
    // no running shell; does nothing where there is no desktop to show it on (empty here:
    // the OS services alone have none).
    std::function<void(const std::string& title, const std::string& message)> fatal_message;
    // Ends this process at once with the status given, after flushing the standard streams;
    // no destructors or exit handlers run. It never returns.
    std::function<void(int status)> exit_now;
    // Starts the running executable anew with the same command-line arguments, detached from
    // this process and not waited for.
    std::function<Status()> spawn_self;
    // Releases this process's one-shell-per-user lock (nothing when it holds none).
    std::function<void()> release_single_instance;
};

// The services the shell and its engine take from the platform object.
inline shell::ProcessServices process_services(const Platform& platform) {
    return {
        .random_bytes = platform.random_bytes,
        // The new process must find the per-user lock free, or it would take itself for a
        // second start and hand over to this one, which is about to end.
        .relaunch =
            [release = platform.release_single_instance, spawn = platform.spawn_self] {
                if (release) release();
                return spawn ? spawn() : Status::failure("this platform cannot relaunch");
            },
        .exit = platform.exit_now,
        .error_line = platform.console.err,
    };
}

// The operating system's services, without a windowing shell (run_shell is empty). Each call
// builds a new value; the services behind it are shared.
Platform os_platform();

// The operating system's services with the desktop windowing shell.
Platform desktop_platform();

}  // namespace zaltor::platform
