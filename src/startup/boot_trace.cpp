#include "startup/boot_trace.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <system_error>

#include "config/user_folders.h"
#include "platform/console.h"
#include "platform/utf8_path.h"

namespace zaltor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ms_field_width = 7;

// Set on first use, which is normally start_boot_clock() as the entry point's first action.
Clock::time_point boot_clock() {
    static const Clock::time_point start = Clock::now();
    return start;
}

std::string line_head(std::uint64_t elapsed_ms) {
    const std::string digits = std::to_string(elapsed_ms);
    std::string head = "[";
    if (digits.size() < ms_field_width) head.append(ms_field_width - digits.size(), ' ');
    head += digits;
    head += " ms] ";
    return head;
}

// The open trace file and the services that write it.
struct TraceFile {
    platform::Files files;
    std::filesystem::path path;
};

// Set once by open_boot_log; read-only afterwards.
std::atomic<const TraceFile*> opened_trace{nullptr};

// One append write per line: lines of the two threads land whole, one after the other.
void append_line(const std::string& line) {
    if (const TraceFile* trace = opened_trace.load(std::memory_order_acquire)) {
        (void)trace->files.append_to_file(trace->path, line);  // a lost line is not reported
    }
    std::string_view echo = line;
    while (!echo.empty() && std::isspace(static_cast<unsigned char>(echo.back()))) {
        echo.remove_suffix(1);
    }
    console::err("[BOOT] " + std::string(echo));
}

}  // namespace

void start_boot_clock() {
    (void)boot_clock();
}

std::uint64_t boot_elapsed_ms() {
    const auto elapsed = Clock::now() - boot_clock();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void open_boot_log(const platform::Platform& platform, std::string_view appdata_subdir) {
    // A function-local static: a second caller waits for the first, then keeps its file.
    static const TraceFile trace = [&platform, appdata_subdir] {
        const std::filesystem::path folder =
            trace_base_dir(platform.environment) / path_from_utf8(appdata_subdir) / "logs";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return TraceFile{platform.files, folder / "boot.log"};
    }();
    opened_trace.store(&trace, std::memory_order_release);
}

const std::filesystem::path& boot_log_path() {
    static const std::filesystem::path none;
    const TraceFile* trace = opened_trace.load(std::memory_order_acquire);
    return trace ? trace->path : none;
}

void truncate_boot_log() {
    if (const TraceFile* trace = opened_trace.load(std::memory_order_acquire)) {
        (void)trace->files.create_empty_file(trace->path);
    }
}

void boot_trace(std::string_view step) {
    append_line(format_trace_line(boot_elapsed_ms(), step));
}

void boot_trace_timed(std::string_view step, std::uint64_t duration_ms) {
    append_line(format_timed_trace_line(boot_elapsed_ms(), step, duration_ms));
}

std::string format_trace_line(std::uint64_t elapsed_ms, std::string_view step) {
    std::string line = line_head(elapsed_ms);
    line += step;
    line += "\r\n";
    return line;
}

std::string format_timed_trace_line(std::uint64_t elapsed_ms, std::string_view step,
                                    std::uint64_t duration_ms) {
    std::string line = line_head(elapsed_ms);
    line += step;
    line += " (took " + std::to_string(duration_ms) + " ms)\r\n";
    return line;
}

}  // namespace zaltor
