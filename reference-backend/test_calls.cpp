/*
 * Hands test commands out one at a time and keeps their outcomes by id, all under one mutex. The
 * queue in memory goes first; the folder is searched only when that is empty. The first letter of
 * an id, q or f, tells the source, and finish() uses it to decide whether to write a result file.
 */
#include "test_calls.h"

#include <fstream>
#include <set>

namespace zaltor::refbackend {
namespace {

namespace fs = std::filesystem;

// Accepts the same characters as the result route's pattern; a call with another id could be
// handed out but never finished.
bool valid_file_id(const std::string& id) {
    if (id.empty()) return false;
    for (char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

// Writes through a temporary name, so that a reader sees the whole file or none.
void write_file(const fs::path& path, const std::string& text) {
    fs::path temp = path;
    temp += ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
}

}  // namespace

std::string TestCalls::add(nlohmann::json call) {
    std::lock_guard lock(mutex_);
    std::string id = "q" + std::to_string(++last_id_);
    call["id"] = id;
    queue_.push_back(std::move(call));
    // The null entry makes the id known to finish() and status() before there is an outcome.
    outcomes_[id] = nullptr;
    return id;
}

// The caller must hold mutex_, as next() does; it is not recursive, so it cannot be locked again
// here.
nlohmann::json TestCalls::next_file_call() {
    if (folder_.empty()) return nullptr;
    std::error_code ec;
    std::set<std::string> ids;  // sorted: calls run in the order of their names
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        // Cuts 5 characters off each end: "call-07.json" gives "07". The ids sort as text, so "10"
        // comes before "9".
        if (name.starts_with("call-") && name.ends_with(".json"))
            ids.insert(name.substr(5, name.size() - 10));
    }
    for (const auto& id : ids) {
        if (!valid_file_id(id)) continue;
        fs::path claimed = folder_ / ("call-" + id + ".taken");
        fs::rename(folder_ / ("call-" + id + ".json"), claimed, ec);
        if (ec) continue;  // claimed by another backend meanwhile
        std::ifstream in(claimed, std::ios::binary);
        auto call = nlohmann::json::parse(in, nullptr, false);
        // The file is already claimed, so an unreadable one still becomes a call, with an empty
        // command.
        if (!call.is_object()) call = {{"command", ""}};
        call["id"] = "f" + id;
        outcomes_[call["id"]] = nullptr;
        return call;
    }
    return nullptr;
}

nlohmann::json TestCalls::next() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return next_file_call();
    auto call = std::move(queue_.front());
    queue_.pop_front();
    return call;
}

bool TestCalls::finish(const std::string& id, nlohmann::json outcome) {
    std::lock_guard lock(mutex_);
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return false;
    // Needs an object, which the result route ensures.
    outcome["done"] = true;
    if (id.starts_with("f"))
        write_file(folder_ / ("result-" + id.substr(1) + ".json"), outcome.dump());
    // A second result for the same id replaces the first.
    it->second = std::move(outcome);
    return true;
}

nlohmann::json TestCalls::status(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return nullptr;
    if (it->second.is_null()) return {{"done", false}};
    return it->second;
}

}  // namespace zaltor::refbackend
