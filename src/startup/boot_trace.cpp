// Placeholder: replaced by the boot trace.
#include "startup/boot_trace.h"

namespace zaltor {

void start_boot_clock() {}
const std::filesystem::path& boot_log_path() {
    static const std::filesystem::path p = "boot.log";
    return p;
}
void truncate_boot_log() {}
void boot_trace(std::string_view) {}
void boot_trace_timed(std::string_view, std::uint64_t) {}
std::string format_trace_line(std::uint64_t, std::string_view) { return {}; }
std::string format_timed_trace_line(std::uint64_t, std::string_view, std::uint64_t) { return {}; }

}  // namespace zaltor
