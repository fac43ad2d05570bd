// A type-keyed registry of shared objects: one instance per type, readable from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zaltor::shell {

class StateRegistry {
  public:
    // Registers `object` as the instance of T. Returns false (and keeps the first) when an
    // instance of T is already registered.
    template <class T>
    bool manage(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        return objects_.emplace(std::type_index{typeid(T)}, std::move(object)).second;
    }

    // The registered instance of T, or null.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(std::type_index{typeid(T)});
        if (it == objects_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace zaltor::shell
