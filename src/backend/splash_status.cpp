#include "backend/splash_status.h"

#include <mutex>
#include <optional>

namespace zaltor {
namespace {

struct Shown {
    std::mutex mutex;
    std::optional<std::string> language;
    std::optional<std::string> status;
    std::optional<std::string> error;
};

// Written by the supervisor thread, read by the window-event handler.
Shown& shown() {
    static Shown record;
    return record;
}

void keep(const std::string& event, const std::string& payload) {
    Shown& s = shown();
    std::lock_guard lock(s.mutex);
    if (event == "set-language") {
        s.language = payload;
        s.status.reset();
        s.error.reset();
    } else if (event == "loading-status") {
        s.status = payload;
    } else if (event == "loading-error") {
        s.error = payload;
    }
}

}  // namespace

void tell_splash(shell::Window& splash, const std::string& event, const std::string& payload) {
    keep(event, payload);
    (void)splash.emit(event, payload);
}

std::vector<std::pair<std::string, std::string>> splash_texts_now() {
    Shown& s = shown();
    std::lock_guard lock(s.mutex);
    std::vector<std::pair<std::string, std::string>> texts;
    if (s.language) texts.emplace_back("set-language", *s.language);
    if (s.status) texts.emplace_back("loading-status", *s.status);
    if (s.error) texts.emplace_back("loading-error", *s.error);
    return texts;
}

void tell_splash_again(shell::Window& splash) {
    for (const auto& [event, payload] : splash_texts_now()) (void)splash.emit(event, payload);
}

}  // namespace zaltor
