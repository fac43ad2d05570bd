#include "startup/boot_trace.h"

#include <cctype>
#include <system_error>

#include "config/user_folders.h"
#include "platform/util/utf8_path.h"

namespace zaltor {

BootTrace::BootTrace(platform::Console console, StartClock clock)
    : console_(std::move(console)), clock_(clock) {}

void BootTrace::open(const platform::Platform& platform, std::string_view appdata_subdir) {
    // A second caller waits for the first, then keeps its file.
    std::call_once(opening_, [&] {
        const std::filesystem::path base = trace_base_dir(platform.environment);
        const std::filesystem::path relative = path_from_utf8(appdata_subdir) / "logs";
        // A folder that is not the user's own gets no log: links planted there would make the
        // trace and the backend's log overwrite the user's files.
        if (Status own = platform.files.make_own_folder(base, relative); !own) {
            console_.err("[BOOT] Journal de démarrage désactivé : " + own.error());
            return;
        }
        const std::filesystem::path folder = base / relative;
        files_ = platform.files;
        path_ = folder / "boot.log";
        opened_.store(true, std::memory_order_release);
    });
}

const std::filesystem::path& BootTrace::path() const {
    static const std::filesystem::path none;
    return opened_.load(std::memory_order_acquire) ? path_ : none;
}

void BootTrace::truncate() {
    if (opened_.load(std::memory_order_acquire)) (void)files_.create_empty_file(path_);
}

void BootTrace::step(std::string_view text) {
    append_line(format_trace_line(clock_.elapsed_ms(), text));
}

void BootTrace::timed(std::string_view text, std::uint64_t duration_ms) {
    append_line(format_timed_trace_line(clock_.elapsed_ms(), text, duration_ms));
}

// One append write per line: lines of the two threads land whole, one after the other.
void BootTrace::append_line(const std::string& line) {
    if (opened_.load(std::memory_order_acquire)) {
        (void)files_.append_to_file(path_, line);  // a lost line is not reported
    }
    std::string_view echo = line;
    while (!echo.empty() && std::isspace(static_cast<unsigned char>(echo.back()))) {
        echo.remove_suffix(1);
    }
    console_.err("[BOOT] " + std::string(echo));
}

}  // namespace zaltor
