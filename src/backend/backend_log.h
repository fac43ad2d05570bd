// backend.log: the backend's standard output and error, kept beside boot.log one line at a
// time with the start-up clock's milliseconds, the security token masked, and echoed on this
// process's own streams.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/redacting_lines.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/trace_sink.h"

namespace zaltor {

struct BackendLogOptions {
    std::filesystem::path file;
    std::string secret;  // masked as "***" in the file and in the echo
    // The file never grows past this: when a line would make it, only the newest half is kept.
    std::size_t max_bytes = std::size_t{1024} * 1024;
    bool echo = true;       // each line also on this process's standard output or error
    StartClock clock = {};  // stamps each line, as the start-up trace does
};

class BackendLog {
  public:
    // Creates the file empty, replacing an earlier run's; `files` writes it and `console`
    // echoes the lines.
    BackendLog(platform::Files files, platform::Console console, BackendLogOptions options);

    // A piece of the backend's output as it was read, from any thread; an empty piece ends
    // that stream (its unfinished last line is written).
    void write(platform::OutputStream stream, std::string_view bytes);

  private:
    void keep(platform::OutputStream stream, const std::string& line);
    void make_room(std::size_t needed);

    const platform::Files files_;
    const platform::Console console_;
    const BackendLogOptions options_;
    std::mutex mutex_;
    RedactingLineSplitter out_;
    RedactingLineSplitter err_;
    std::size_t size_ = 0;
};

// backend.log in the folder of `boot_log`, the start-up trace's file; empty when there is no
// trace file.
std::filesystem::path backend_log_path(const std::filesystem::path& boot_log);

// A sink for the spawn that feeds a new BackendLog at `file` (truncated now), written and
// echoed through `platform`, its lines stamped by `clock`.
platform::OutputSink backend_log_sink(const platform::Platform& platform, StartClock clock,
                                      const std::filesystem::path& file, std::string secret);

}  // namespace zaltor
