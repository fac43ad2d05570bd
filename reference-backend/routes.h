// The HTTP interface of the reference backend.
#pragma once

#include <httplib.h>

#include <chrono>

#include "access_state.h"
#include "record.h"
#include "settings.h"
#include "test_calls.h"

namespace zaltor::refbackend {

struct Backend {
    Backend(const Settings& s, Record& r) : settings(s), record(r), calls(s.test_driver_folder) {}
    const Settings& settings;
    Record& record;
    AccessState access;
    TestCalls calls;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Registers every route on `server`. /api/shutdown stops it.
void add_routes(httplib::Server& server, Backend& backend);

// The demo front end (web/index.html), with its settings filled in for the page at `view`.
std::string front_end_page(const Backend& backend, const std::string& view);

}  // namespace zaltor::refbackend
