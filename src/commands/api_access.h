// Administration of remote API access through the backend: one HTTP request per command,
// carrying the per-run token, whose answer becomes the command's reply.
#pragma once

#include <optional>
#include <string>

#include "backend/backend_interface.h"
#include "backend/port_guard.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/util/result.h"

namespace zaltor::commands {

// The sender of the API-access requests: `http` when the port is this run's backend's
// (backend_peer), else one that sends nothing and fails: with a connection failure naming the
// address when nobody serves the port (no backend runs: get_pending_authorizations then replies
// {"pending": []}, the others fail as for a backend that is down), with "Requête non envoyée"
// and the port text naming the holder when another program listens there.
platform::HttpSender to_backend_only(const platform::HttpSender& http, const PeerCheck& peer);

// The reply of a command not sent because another program holds the backend's port; nothing
// when it may be sent.
std::optional<shell::CommandReply> refused_for(const PeerCheck& peer);

// Every request goes through `http` to `backend.api_host`, with the token in its header.
// The backend's answer as received, or {"pending": []} when the request fails.
shell::CommandReply get_pending_authorizations(const platform::HttpSender& http,
                                               const BackendAddress& backend,
                                               const std::string& token);
// The answer's "authorized" when it is a JSON boolean, else false.
shell::CommandReply resolve_authorization(const platform::HttpSender& http,
                                          const BackendAddress& backend, const std::string& token,
                                          const std::string& client_id, bool authorized,
                                          bool remember);
// The backend's answer as received.
shell::CommandReply get_api_access_config(const platform::HttpSender& http,
                                          const BackendAddress& backend, const std::string& token);
// The answer's "success" when it is a JSON boolean, else false.
shell::CommandReply set_api_access_mode(const platform::HttpSender& http,
                                        const BackendAddress& backend, const std::string& token,
                                        const std::string& mode);
// The answer's "success" when it is a JSON boolean, else false.
shell::CommandReply revoke_api_client(const platform::HttpSender& http,
                                      const BackendAddress& backend, const std::string& token,
                                      const std::string& client_id);

// The backend's answer body as JSON, or "error decoding response body: " and the reason: the
// body was too large to read, is not UTF-8, not JSON, or nested deeper than 64 levels (the
// reply is serialised again for the page). Keys keep their order and, as the backend sent
// them, may repeat.
Result<nlohmann::ordered_json> answer_json(const platform::HttpResponse& response);

// `text` as one URL path segment: every byte but letters, digits, "-", "_", "." and "~" is
// percent-encoded, and so are the dots of "." and "..", so that a client id can neither leave
// its segment nor name another resource.
std::string path_segment(const std::string& text);

}  // namespace zaltor::commands
