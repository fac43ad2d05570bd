// Commands queued by a test for the demo page to run through the shell's bridge
// (window.zaltor.invoke), with the outcomes the page reports back. Used only when the
// ZALTOR_REF_TEST_DRIVER setting is on.
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace zaltor::refbackend {

class TestCalls {
  public:
    // Queues {"command", "args"}; returns the call's id.
    int add(nlohmann::json call);
    // The oldest call not yet handed to the page, as {"id", "command", "args"}, or null.
    nlohmann::json next();
    // Stores the page's outcome {"ok", "value"} or {"ok": false, "error"} of call `id`.
    bool finish(int id, nlohmann::json outcome);
    // {"done": false} while the call runs, the outcome with "done": true after; null for an
    // unknown id.
    nlohmann::json status(int id) const;

  private:
    mutable std::mutex mutex_;
    int last_id_ = 0;
    std::deque<nlohmann::json> queue_;
    std::map<int, nlohmann::json> outcomes_;  // null until finished
};

}  // namespace zaltor::refbackend
