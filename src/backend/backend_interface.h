// What the shell and the backend agree on: where the backend listens, the paths the shell
// calls, the two request headers and the three environment variables of the backend.
#pragma once

#include <string>

namespace zaltor {

// Where the backend listens. Readiness checks and API-access commands go to `api_host`, the
// shutdown request and the front end to `local_host`; both are the same port.
struct BackendAddress {
    std::string api_host = "127.0.0.1";
    std::string local_host = "localhost";
    int port = 8001;

    // "http://localhost:8001/": the front end shown in the main window.
    std::string front_end_url() const {
        return "http://" + local_host + ":" + std::to_string(port) + "/";
    }
};

namespace backend_api {

inline constexpr const char* ready_path = "/api/ready";
inline constexpr const char* shutdown_path = "/api/shutdown";
inline constexpr const char* pending_authorizations_path = "/api/local/pending-authorizations";
inline constexpr const char* authorize_client_path = "/api/local/authorize-client";
inline constexpr const char* api_access_config_path = "/api/local/api-access-config";
// Followed by the client id as one path segment.
inline constexpr const char* authorized_client_path = "/api/local/authorized-client/";

// The per-run token on API-access requests, and the tag of the shutdown request's sender.
inline constexpr const char* token_header = "X-Zaltor-Token";
inline constexpr const char* source_header = "X-Zaltor-Source";

// The environment the backend is started with, in this order.
inline constexpr const char* token_variable = "ZALTOR_SECURITY_TOKEN";
inline constexpr const char* network_mode_variable = "ZALTOR_NETWORK_MODE";
inline constexpr const char* edition_variable = "ZALTOR_EDITION";

}  // namespace backend_api
}  // namespace zaltor
