// Facts of the operating system that tests depend on, as each platform has them: the texts of
// the failures tests provoke (errno texts on POSIX, FormatMessage texts on Windows), special
// files, permissions and the standard output.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zaltor::testing {

enum class SystemFault {
    missing_file,    // the file does not exist in an existing folder
    missing_folder,  // a folder on the path does not exist
};

// The platform layer's error text for `fault`.
std::string system_error_for(SystemFault fault);

// Whether FIFOs can be made on file paths (not on Windows), and making one at `path`.
bool has_fifos();
bool make_fifo(const std::filesystem::path& path);

// A special file that is not a regular one and never ends a read: a new FIFO in `dir` on POSIX,
// the null device on Windows.
std::filesystem::path special_file_in(const std::filesystem::path& dir);

// Whether taking every permission away from a file stops this process reading it: not for
// root, and never on Windows, where the permission bits only set the read-only attribute.
bool permissions_stop_reading();

// The running test program's executable, as the system tells it (not through the platform
// layer under test).
std::filesystem::path running_executable();

// A loopback port with nothing listening on it (bound once, then released).
int closed_loopback_port();

// Makes this process's standard output unusable for the length of a test, then restores it.
class UnusableStdout {
  public:
    UnusableStdout();
    ~UnusableStdout();
    UnusableStdout(const UnusableStdout&) = delete;
    UnusableStdout& operator=(const UnusableStdout&) = delete;
    // Standard output closed (a program started without one).
    void close();
    // Standard output a pipe whose reader has gone.
    void broken_pipe();

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace zaltor::testing
