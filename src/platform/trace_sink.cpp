/*
 * Formats trace lines and reads the clock that stamps them. Plain and timed lines share one head,
 * so their texts start in the same column.
 */
#include "platform/trace_sink.h"

namespace zaltor {
namespace {

constexpr std::size_t ms_field_width = 7;

std::string line_head(std::uint64_t elapsed_ms) {
    const std::string digits = std::to_string(elapsed_ms);
    std::string head = "[";
    // The sizes are unsigned, so the subtraction would wrap for longer numbers; those are written
    // in full. 42 gets five spaces.
    if (digits.size() < ms_field_width) head.append(ms_field_width - digits.size(), ' ');
    head += digits;
    head += " ms] ";
    return head;
}

}  // namespace

std::uint64_t StartClock::elapsed_ms() const {
    // A steady clock never runs backwards, so the unsigned cast below gets no negative count.
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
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
