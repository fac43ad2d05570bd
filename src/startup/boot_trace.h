// The start-up trace: boot.log in the edition's logs folder, one timed line per step, echoed
// on standard error. Nothing here ever fails outwardly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zaltor {

// Sets the start-up clock (first call wins).
void start_boot_clock();

// Milliseconds since the start-up clock was set.
std::uint64_t boot_elapsed_ms();

// Fixes the trace file's path from the edition's per-user folder name (first call wins) and
// creates its folder (failures ignored).
void open_boot_log(std::string_view appdata_subdir);

// The trace file's path: <trace base folder>/<appdata_subdir>/logs/boot.log, with the folder
// name given to open_boot_log, else the fallback edition's.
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
