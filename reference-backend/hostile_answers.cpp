/*
 * Turns small control files, read afresh at each request, into misbehaving responses, so a test
 * can switch them on or off while the backend keeps running.
 */
#include "hostile_answers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zaltor::refbackend {
namespace {

// Gives the file's first whitespace-delimited word; an unset folder, a missing file and a blank
// file all give an empty string, which both callers take as nothing asked for.
std::string asked_for(const Settings& settings, const char* file = "hostile-answer") {
    if (settings.test_driver_folder.empty()) return {};
    std::ifstream in(std::filesystem::path(settings.test_driver_folder) / file);
    std::string name;
    in >> name;
    return name;
}

}  // namespace

bool answer_hostile(const Settings& settings, httplib::Response& res) {
    const std::string name = asked_for(settings);
    if (name == "deep") {
        // The brackets balance, 200,000 bytes in all, so the text is well-formed JSON and the
        // strain lies in its depth.
        const std::size_t depth = 100'000;
        res.set_content(std::string(depth, '[') + std::string(depth, ']'), "application/json");
    } else if (name == "huge") {
        res.set_content("{\"mode\": \"" + std::string(100'000'000, 'x') + "\"}",
                        "application/json");
    } else if (name == "trickle") {
        res.set_chunked_content_provider("application/json",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             std::this_thread::sleep_for(std::chrono::seconds(1));
                                             // The sink is never marked done, so the body has no
                                             // end; false, once the client is gone, stops the
                                             // calls.
                                             return sink.is_writable() && sink.write("[", 1);
                                         });
    } else if (name == "silent") {
        // Holds the connection without a byte; the backend's end (or a day) ends it.
        std::this_thread::sleep_for(std::chrono::hours(24));
    } else {
        // Unknown names land here too, not just an empty one.
        return false;
    }
    return true;
}

bool answer_front_status(const Settings& settings, httplib::Response& res) {
    const std::string status = asked_for(settings, "front-status");
    if (status.empty()) return false;
    res.status = std::atoi(status.c_str());
    res.set_content("Internal Server Error", "text/plain");
    return true;
}

}  // namespace zaltor::refbackend
