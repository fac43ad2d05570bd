// The start-up trace: boot.log in the edition's logs folder, one timed line per step, echoed
// on standard error. Nothing here ever fails outwardly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zaltor {

// Sets the start-up clock (first call wins).
void start_boot_clock();

// Milliseconds since the start-up clock was set.
std::uint64_t boot_elapsed_ms();

// Fixes the trace file from the edition's per-user folder name and the platform's folders,
// and keeps the platform's file services to write it (first call wins); creates its folder
// (failures ignored). Until it is called, trace lines are only echoed.
void open_boot_log(const platform::Platform& platform, std::string_view appdata_subdir);

// The trace file's path: <trace base folder>/<appdata_subdir>/logs/boot.log, with the folder
// name given to open_boot_log; empty while the trace is not open.
const std::filesystem::path& boot_log_path();

// Creates boot.log empty, replacing an earlier run's file. Failures are ignored.
void truncate_boot_log();

void boot_trace(std::string_view step);
void boot_trace_timed(std::string_view step, std::uint64_t duration_ms);

// "[" + ms right-aligned to width 7 + " ms] " + step (+ " (took N ms)") + CR LF.
std::string format_trace_line(std::uint64_t elapsed_ms, std::string_view step);
std::string format_timed_trace_line(std::uint64_t elapsed_ms, std::string_view step,
                                    std::uint64_t duration_ms);

}  // namespace zaltor
