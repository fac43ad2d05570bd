// The per-run security token shared by the shell, the backend and the front end.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zaltor {

// 43 characters drawn uniformly from the URL-safe Base64 alphabet with the platform's secure
// random source.
std::string generate_security_token(const platform::Platform& platform);

// The registered shared object: registered once per process, never changed (a restarted
// backend gets the same value).
struct SecurityToken {
    std::string value;
};

}  // namespace zaltor
