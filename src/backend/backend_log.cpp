/*
 * Keeps the backend's output in a size-limited file and echoes it. Each piece goes through the
 * splitter of its stream, which yields masked lines; keep stamps a line, makes room for it,
 * appends it and then echoes it unstamped. The mutex taken in write covers the splitters, the size
 * count and the file, so keep and make_room must run with it held.
 */
#include "backend/backend_log.h"

#include <memory>

namespace zaltor {

// out_ and err_ take the secret from options_, which is declared before them and so already set;
// the parameter has been moved from by then.
BackendLog::BackendLog(platform::Files files, platform::Console console, BackendLogOptions options)
    : files_(std::move(files)),
      console_(std::move(console)),
      options_(std::move(options)),
      out_(options_.secret),
      err_(options_.secret) {
    (void)files_.create_empty_file(options_.file);  // a lost log is not reported
}

void BackendLog::write(platform::OutputStream stream, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    RedactingLineSplitter& splitter = stream == platform::OutputStream::out ? out_ : err_;
    const auto lines = bytes.empty() ? splitter.finish() : splitter.feed(bytes);
    for (const std::string& line : lines) keep(stream, line);
}

void BackendLog::keep(platform::OutputStream stream, const std::string& line) {
    const std::string entry = format_trace_line(options_.clock.elapsed_ms(), line);
    make_room(entry.size());
    if (files_.append_to_file(options_.file, entry)) size_ += entry.size();
    if (!options_.echo) return;
    if (stream == platform::OutputStream::out) {
        console_.out(line);
    } else {
        console_.err(line);
    }
}

// Keeps the newest half of the file, from the start of a line.
void BackendLog::make_room(std::size_t needed) {
    if (size_ + needed <= options_.max_bytes) return;
    auto text = files_.read_regular_file(options_.file, options_.max_bytes + needed);
    std::string kept;
    if (text) {
        const std::string& all = text.value();
        const std::size_t half = options_.max_bytes / 2;
        std::size_t from = all.size() > half ? all.size() - half : 0;
        if (from > 0) {
            // With max_bytes 1000 and 990 bytes in the file, from starts at 490. Searching from
            // 489 keeps a line that begins exactly at 490; otherwise the cut moves past the next
            // line end.
            const auto line_start = all.find('\n', from - 1);
            from = line_start == std::string::npos ? all.size() : line_start + 1;
        }
        kept = all.substr(from);
    }
    if (files_.write_file_atomically(options_.file, kept)) {
        size_ = kept.size();
    }
}

std::filesystem::path backend_log_path(const std::filesystem::path& boot_log) {
    if (boot_log.empty()) return {};  // no trace file: the output stays on the streams
    return boot_log.parent_path() / "backend.log";
}

platform::OutputSink backend_log_sink(const platform::Platform& platform, StartClock clock,
                                      const std::filesystem::path& file, std::string secret) {
    // The sink shares ownership, so the log lives as long as a copy of the sink does.
    auto log = std::make_shared<BackendLog>(
        platform.files, platform.console,
        BackendLogOptions{.file = file, .secret = std::move(secret), .clock = clock});
    return
        [log](platform::OutputStream stream, std::string_view bytes) { log->write(stream, bytes); };
}

}  // namespace zaltor
