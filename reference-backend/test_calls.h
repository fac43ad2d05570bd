// Commands queued by a test for the demo page to run through the shell's bridge
// (window.zaltor.invoke), with the outcomes the page reports back. Used only when the
// ZALTOR_REF_TEST_DRIVER setting is on.
//
// Calls come from two places: the HTTP queue (POST /api/test/calls) and, when the setting
// names a folder, files "call-<id>.json" in that folder, which serve a test that cannot reach
// the backend's port (a backend in a network namespace of its own). A file call is claimed by
// renaming it to "call-<id>.taken", so each runs once even across backends; its outcome is
// written to "result-<id>.json".
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zaltor::refbackend {

class TestCalls {
  public:
    explicit TestCalls(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}

    // Queues {"command", "args"}; returns the call's id.
    std::string add(nlohmann::json call);
    // The oldest call not yet handed to the page, as {"id", "command", "args"}, or null.
    nlohmann::json next();
    // Stores the page's outcome {"ok", "value"} or {"ok": false, "error"} of call `id`.
    bool finish(const std::string& id, nlohmann::json outcome);
    // {"done": false} while the call runs, the outcome with "done": true after; null for an
    // unknown id.
    nlohmann::json status(const std::string& id) const;

  private:
    nlohmann::json next_file_call();

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    int last_id_ = 0;
    std::deque<nlohmann::json> queue_;
    std::map<std::string, nlohmann::json> outcomes_;  // null until finished
};

}  // namespace zaltor::refbackend
