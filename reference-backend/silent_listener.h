// The "silent" behaviour: a listener that accepts connections and never answers.
#pragma once

#include <string>

namespace zaltor::refbackend {

// Listens on 127.0.0.1:`port` and holds every accepted connection open, reading and
// discarding, without ever writing. Returns only on failure, with its text.
std::string run_silent_listener(int port);

}  // namespace zaltor::refbackend
