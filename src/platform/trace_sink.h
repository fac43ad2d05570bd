// The start-up trace as the code that writes to it sees it: timed steps, stamped with the
// milliseconds since the start-up clock was set. The entry point gives one sink to everything
// that traces (boot.log, echoed on standard error); tests give one that records.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zaltor {

// The start-up clock: set when it is made, copied freely, read from any thread.
class StartClock {
  public:
    StartClock() : start_(std::chrono::steady_clock::now()) {}
    std::uint64_t elapsed_ms() const;

  private:
    std::chrono::steady_clock::time_point start_;
};

class TraceSink {
  public:
    virtual ~TraceSink() = default;
    // One step of the trace, from any thread; never fails outwardly.
    virtual void step(std::string_view text) = 0;
    // A step that took `duration_ms`, written as "<text> (took N ms)".
    virtual void timed(std::string_view text, std::uint64_t duration_ms) = 0;
    // The clock that stamps the steps.
    virtual StartClock clock() const = 0;
};

// "[" + ms right-aligned to width 7 + " ms] " + step (+ " (took N ms)") + CR LF.
std::string format_trace_line(std::uint64_t elapsed_ms, std::string_view step);
std::string format_timed_trace_line(std::uint64_t elapsed_ms, std::string_view step,
                                    std::uint64_t duration_ms);

}  // namespace zaltor
