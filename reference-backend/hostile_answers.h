// Hostile answers of the API-access configuration endpoint, for the shell's tests: while the
// file "hostile-answer" in the test driver's folder names one of them, GET
// /api/local/api-access-config answers that way instead of with the configuration.
#pragma once

#include <httplib.h>

#include <string>

#include "settings.h"

namespace zaltor::refbackend {

// Answers the request the hostile way the file names and returns true; returns false (and
// leaves `res` alone) when no hostile answer is asked for.
//   deep     a JSON array nested 100 000 deep
//   huge     a JSON text of 100 MB
//   trickle  a JSON body that trickles in, one byte a second, for ever
//   silent   no answer at all (the connection stays open until the backend stops)
bool answer_hostile(const Settings& settings, httplib::Response& res);

// While the file "front-status" in the test driver's folder holds an HTTP status, the front
// end's pages are answered with that status and the plain text "Internal Server Error";
// returns false when there is no such file.
bool answer_front_status(const Settings& settings, httplib::Response& res);

}  // namespace zaltor::refbackend
