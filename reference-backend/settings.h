// What the reference backend reads from its environment at start (see README.md).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zaltor::refbackend {

// How /api/ready and the listener behave; anything but `normal` is a misbehaviour that the
// shell's tests ask for.
enum class Behaviour {
    normal,        // not ready until the delay has passed, then {"ready": true}
    never_ready,   // status 503 on every readiness request
    ready_false,   // status 200 with {"ready": false}, always
    ready_text,    // status 200 with {"ready": "true"} (a text, not a boolean)
    exit_at_once,  // ends with status 3 right after start
    silent,        // accepts connections and never answers anything
};

struct Settings {
    // From the shell.
    std::string token;         // ZALTOR_SECURITY_TOKEN
    std::string network_mode;  // ZALTOR_NETWORK_MODE
    std::string edition;       // ZALTOR_EDITION

    // For demos and tests.
    int port = 8001;
    std::chrono::milliseconds ready_delay{1000};
    Behaviour behaviour = Behaviour::normal;
    bool start_grandchild = false;
    bool grandchild_in_own_session = false;  // the worker leaves the backend's group
    bool print_environment = false;          // prints its whole environment, token included
    std::string record_path;                 // empty: nothing recorded
    std::vector<std::string> pending;        // clients waiting for authorisation at start
    bool test_driver = false;                // the page runs commands queued by a test
    std::string test_driver_folder;          // ... and those put in this folder
};

// Reads the settings from the environment. Returns an error text for a value it cannot use.
std::string read_settings(Settings& settings);

}  // namespace zaltor::refbackend
