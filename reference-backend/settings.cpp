/*
 * Fills Settings from environment variables. read_settings takes them in turn and returns an error
 * text at the first value it cannot use, leaving the fields after it as they were; an empty text
 * means success. An unset variable counts the same as an empty one, and the port, delay, behaviour
 * and test driver then keep their defaults.
 */
#include "settings.h"

#include <cstdlib>
#include <sstream>
#include <utility>

namespace zaltor::refbackend {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct BehaviourName {
    const char* name;
    Behaviour behaviour;
};

// A new Behaviour needs a row here, or read_settings refuses its name.
constexpr BehaviourName behaviour_names[] = {
    {"normal", Behaviour::normal},
    {"never_ready", Behaviour::never_ready},
    {"ready_false", Behaviour::ready_false},
    {"ready_text", Behaviour::ready_text},
    {"exit_at_once", Behaviour::exit_at_once},
    {"silent", Behaviour::silent},
};

bool parse_int(const std::string& text, long long& out) {
    // Without this, strtoll would stop at the end of an empty text and it would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up: "80x" stops at x and is refused, and "-5" fails the sign
    // test.
    return end && *end == '\0' && out >= 0;
}

}  // namespace

std::string read_settings(Settings& s) {
    s.token = env("ZALTOR_SECURITY_TOKEN");
    s.network_mode = env("ZALTOR_NETWORK_MODE");
    s.edition = env("ZALTOR_EDITION");

    long long number = 0;
    if (auto port = env("ZALTOR_REF_PORT"); !port.empty()) {
        if (!parse_int(port, number) || number < 1 || number > 65535)
            return "ZALTOR_REF_PORT: not a port number: " + port;
        s.port = static_cast<int>(number);
    }
    if (auto delay = env("ZALTOR_REF_READY_DELAY_MS"); !delay.empty()) {
        if (!parse_int(delay, number)) return "ZALTOR_REF_READY_DELAY_MS: not a number: " + delay;
        s.ready_delay = std::chrono::milliseconds(number);
    }
    if (auto name = env("ZALTOR_REF_BEHAVIOUR"); !name.empty()) {
        bool found = false;
        for (const auto& entry : behaviour_names) {
            if (name == entry.name) {
                s.behaviour = entry.behaviour;
                found = true;
            }
        }
        if (!found) return "ZALTOR_REF_BEHAVIOUR: unknown behaviour: " + name;
    }
    s.start_grandchild =
        env("ZALTOR_REF_GRANDCHILD") == "1" || env("ZALTOR_REF_GRANDCHILD") == "session";
    s.grandchild_in_own_session = env("ZALTOR_REF_GRANDCHILD") == "session";
    s.print_environment = env("ZALTOR_REF_PRINT_ENV") == "1";
    // "1", or the folder a test puts its calls in.
    if (auto driver = env("ZALTOR_REF_TEST_DRIVER"); !driver.empty() && driver != "0") {
        s.test_driver = true;
        // A folder name also turns the driver on; "1" leaves the folder empty.
        if (driver != "1") s.test_driver_folder = driver;
    }
    s.record_path = env("ZALTOR_REF_RECORD");
    std::stringstream pending(env("ZALTOR_REF_PENDING"));
    for (std::string id; std::getline(pending, id, ',');) {
        // "a,,b" gives a and b; spaces are kept as part of an id.
        if (!id.empty()) s.pending.push_back(id);
    }
    return {};
}

}  // namespace zaltor::refbackend
