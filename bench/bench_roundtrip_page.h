// The page both sides of the command round-trip benchmark run: it times `count` awaited calls
// of `call()` after a warm-up and hands the figures to `report(text)`. The page's clock is
// coarse (1 ms in WebKitGTK), so the page gives the mean and the rate; the native side times
// each round trip as the gap between two consecutive calls (each call waits for the previous
// reply) with RoundTripClock.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

namespace zaltor::bench {

class RoundTripClock {
  public:
    void tick() {
        auto now = std::chrono::steady_clock::now();
        if (seen_++ > 0)
            gaps_.push_back(std::chrono::duration<double, std::micro>(now - last_).count());
        last_ = now;
    }
    // Adds the median and 95th percentile of the last `count` gaps to the page's figures.
    nlohmann::json figures(const std::string& page_text, std::size_t count) {
        auto figures = nlohmann::json::parse(page_text, nullptr, false);
        if (!figures.is_object()) figures = nlohmann::json::object();
        if (gaps_.size() > count)
            gaps_.erase(gaps_.begin(), gaps_.end() - static_cast<long>(count));
        std::sort(gaps_.begin(), gaps_.end());
        if (!gaps_.empty()) {
            figures["median_us"] = gaps_[gaps_.size() / 2];
            figures["p95_us"] = gaps_[gaps_.size() * 95 / 100];
        }
        return figures;
    }

  private:
    std::size_t seen_ = 0;
    std::chrono::steady_clock::time_point last_;
    std::vector<double> gaps_;
};

inline constexpr const char* roundtrip_script = R"JS(
async function zaltorRoundTrip(call, report, count) {
  for (let i = 0; i < 500; i++) await call();
  const start = performance.now();
  for (let i = 0; i < count; i++) await call();
  const total = performance.now() - start;
  report(JSON.stringify({
    calls: count,
    mean_us: total * 1000 / count,
    calls_per_s: count / (total / 1000),
  }));
}
)JS";

}  // namespace zaltor::bench
