/*
 * Keeps API clients in two lists, waiting and authorized, behind one mutex, and reports them as
 * JSON. A request adds a client to the waiting list; a decision takes it out and, if positive,
 * moves it to the authorized list, where revoking removes it. The access mode is stored and
 * reported but changes none of these steps.
 */
#include "access_state.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace zaltor::refbackend {
namespace {

// The Z in the format is literal text, true only because gmtime_r fills the fields in UTC.
std::string now_text() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

}  // namespace

void AccessState::request(const std::string& client_id, const std::string& name) {
    std::lock_guard lock(mutex_);
    // A repeated request replaces the earlier one, so an id waits at most once; an existing
    // authorization stays untouched.
    std::erase_if(pending_, [&](const Client& c) { return c.client_id == client_id; });
    pending_.push_back({client_id, name.empty() ? client_id : name, now_text(), false});
}

nlohmann::json AccessState::pending() const {
    std::lock_guard lock(mutex_);
    auto list = nlohmann::json::array();
    for (const auto& c : pending_) {
        list.push_back({{"client_id", c.client_id}, {"name", c.name}, {"requested_at", c.since}});
    }
    return list;
}

bool AccessState::decide(const std::string& client_id, bool authorized, bool remember) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Client& c) { return c.client_id == client_id; });
    if (it == pending_.end()) return false;
    // Copied first, because the erase invalidates `it`.
    Client client = *it;
    pending_.erase(it);
    if (authorized) {
        std::erase_if(authorized_, [&](const Client& c) { return c.client_id == client_id; });
        // `since` held the request time until here; from now on it is the authorization time.
        client.since = now_text();
        client.remember = remember;
        authorized_.push_back(client);
    }
    return true;
}

bool AccessState::revoke(const std::string& client_id) {
    std::lock_guard lock(mutex_);
    return std::erase_if(authorized_, [&](const Client& c) { return c.client_id == client_id; }) >
           0;
}

nlohmann::json AccessState::config() const {
    std::lock_guard lock(mutex_);
    auto clients = nlohmann::json::array();
    for (const auto& c : authorized_) {
        clients.push_back({{"client_id", c.client_id},
                           {"name", c.name},
                           {"authorized_at", c.since},
                           {"remember", c.remember}});
    }
    return {{"mode", mode_},
            {"modes", access_modes},
            {"authorized_clients", clients},
            {"pending_count", pending_.size()}};
}

bool AccessState::set_mode(const std::string& mode) {
    // An unknown mode is refused and leaves the current one in place.
    if (std::find(access_modes.begin(), access_modes.end(), mode) == access_modes.end())
        return false;
    std::lock_guard lock(mutex_);
    mode_ = mode;
    return true;
}

}  // namespace zaltor::refbackend
