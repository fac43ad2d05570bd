#include "test_calls.h"

namespace zaltor::refbackend {

int TestCalls::add(nlohmann::json call) {
    std::lock_guard lock(mutex_);
    int id = ++last_id_;
    call["id"] = id;
    queue_.push_back(std::move(call));
    outcomes_[id] = nullptr;
    return id;
}

nlohmann::json TestCalls::next() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return nullptr;
    auto call = std::move(queue_.front());
    queue_.pop_front();
    return call;
}

bool TestCalls::finish(int id, nlohmann::json outcome) {
    std::lock_guard lock(mutex_);
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return false;
    outcome["done"] = true;
    it->second = std::move(outcome);
    return true;
}

nlohmann::json TestCalls::status(int id) const {
    std::lock_guard lock(mutex_);
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return nullptr;
    if (it->second.is_null()) return {{"done", false}};
    return it->second;
}

}  // namespace zaltor::refbackend
