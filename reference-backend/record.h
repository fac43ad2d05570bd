// The record file: one JSON object a line, appended as things happen, for the shell's tests.
// Written only when the ZALTOR_REF_RECORD setting names a file.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zaltor::refbackend {

class Record {
  public:
    explicit Record(std::string path) : path_(std::move(path)) {}
    bool enabled() const { return !path_.empty(); }
    // Appends `entry` as one line and flushes it at once.
    void write(const nlohmann::json& entry);

  private:
    std::string path_;
    std::mutex mutex_;
};

}  // namespace zaltor::refbackend
