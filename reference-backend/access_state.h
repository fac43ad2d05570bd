// Remote API access as the backend keeps it, in memory: clients waiting for a decision,
// clients authorised, and the access mode.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zaltor::refbackend {

// The modes this backend knows, in the order the demo page offers them.
inline const std::vector<std::string> access_modes = {"disabled", "approval", "open"};

class AccessState {
  public:
    // Adds a client to the waiting list (replacing an earlier request of the same id).
    void request(const std::string& client_id, const std::string& name);
    nlohmann::json pending() const;  // array of {"client_id", "name", "requested_at"}
    // Records the decision for a waiting client. False when no such client waits.
    bool decide(const std::string& client_id, bool authorized, bool remember);
    bool revoke(const std::string& client_id);
    // {"mode", "modes", "authorized_clients": [...], "pending_count"}
    nlohmann::json config() const;
    // False for a mode this backend does not know.
    bool set_mode(const std::string& mode);

  private:
    struct Client {
        std::string client_id;
        std::string name;
        std::string since;
        bool remember = false;
    };
    mutable std::mutex mutex_;
    std::vector<Client> pending_;
    std::vector<Client> authorized_;
    std::string mode_ = "approval";
};

}  // namespace zaltor::refbackend
