// The start-up trace: boot.log in the edition's logs folder, one timed line per step, echoed
// on standard error. Nothing here ever fails outwardly.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/trace_sink.h"

namespace zaltor {

class BootTrace final : public TraceSink {
  public:
    // Lines are echoed through `console` (standard error) from the start, and written to the
    // file once open() has named it.
    explicit BootTrace(platform::Console console, StartClock clock = {});
    BootTrace(const BootTrace&) = delete;
    BootTrace& operator=(const BootTrace&) = delete;

    // Fixes the file, <trace base folder>/<appdata_subdir>/logs/boot.log, from the edition's
    // per-user folder name and the platform's folders, and keeps the platform's file services
    // to write it; creates its folder (failures ignored). The first call fixes it for the
    // life of the trace; later ones change nothing.
    void open(const platform::Platform& platform, std::string_view appdata_subdir);

    // The file's path; empty while the trace is not open.
    const std::filesystem::path& path() const;

    // Creates boot.log empty, replacing an earlier run's file. Failures are ignored.
    void truncate();

    void step(std::string_view text) override;
    void timed(std::string_view text, std::uint64_t duration_ms) override;
    StartClock clock() const override { return clock_; }

  private:
    void append_line(const std::string& line);

    const platform::Console console_;
    const StartClock clock_;
    std::once_flag opening_;
    // Written once, before `opened_` is set; read-only afterwards.
    platform::Files files_;
    std::filesystem::path path_;
    std::atomic<bool> opened_{false};
};

}  // namespace zaltor
