/*
 * Builds the HTTP requests that administer API access and turns their answers into command
 * replies. Each command starts from backend_request, which sets the shared limits, address and
 * token header, adds a JSON body where needed, then sends it through the `http` it was given. The
 * answer is decoded by answer_json and returned whole or reduced to one boolean. Callers choose
 * the sender with to_backend_only, so the commands themselves never look at who holds the port.
 */
#include "commands/api_access.h"

#include <chrono>

#include "platform/http.h"
#include "platform/util/json_document.h"

namespace zaltor::commands {
namespace {

using json = nlohmann::ordered_json;
using shell::CommandReply;
using std::chrono::milliseconds;

// The whole-request limit of the API-access commands other than get_pending_authorizations:
// a slow or silent backend must not hold the thread that answers the page for long.
constexpr milliseconds api_request_limit{10'000};

// The longest answer accepted from the backend; the reply is handed to the page whole.
constexpr std::size_t max_answer_bytes = std::size_t{16} << 20;

// Base of the requests here: 10 seconds in total and at most 16 MiB of answer (16 << 20 =
// 16,777,216 bytes). A caller may change the limits on the returned request before sending it.
platform::HttpRequest backend_request(const BackendAddress& backend, const std::string& token,
                                      std::string method, std::string path) {
    platform::HttpRequest request;
    request.total_timeout = api_request_limit;
    request.max_body_bytes = max_answer_bytes;
    request.method = std::move(method);
    request.host = backend.api_host;
    request.port = backend.port;
    request.path = std::move(path);
    request.headers = {{backend_api::token_header, token}};
    return request;
}

void set_json_body(platform::HttpRequest& request, const nlohmann::ordered_json& body) {
    // Strings in `body` must be valid UTF-8, otherwise dump() throws.
    request.body = body.dump();  // compact, keys in the order given
    request.content_type = "application/json";
}

// "Requête non envoyée : le port 8001 est déjà utilisé par un autre programme (…)"
std::string refused_text(const PeerCheck& peer) {
    std::string holder = peer.holder_text;
    // The text now follows a colon, so its capital is lowered: "Le port 8001" becomes "le port
    // 8001". Searching backwards from position 0 tests the beginning only.
    if (holder.rfind("Le ", 0) == 0) holder[0] = 'l';
    return "Requête non envoyée : " + holder;
}

}  // namespace

// The choice is made once, from `peer`; the returned sender does not look at the port again, so it
// should be built just before the request it serves.
platform::HttpSender to_backend_only(const platform::HttpSender& http, const PeerCheck& peer) {
    switch (peer.peer) {
        case PortPeer::this_run_backend:
            return http;
        case PortPeer::nobody:
            return [](const platform::HttpRequest& request) {
                return Result<platform::HttpResponse>::failure(
                    "error sending request for url (http://" + request.host + ":" +
                    std::to_string(request.port) + request.path +
                    "): le serveur de l'application ne fonctionne pas, requête non envoyée "
                    "(Connection)");
            };
        case PortPeer::another_program:
            // Handled after the switch, so a value outside the three cases also gets a sender that
            // sends nothing.
            break;
    }
    // The text is captured by value because the sender may outlive `peer`.
    return [text = refused_text(peer)](const platform::HttpRequest&) {
        return Result<platform::HttpResponse>::failure(text);
    };
}

std::optional<CommandReply> refused_for(const PeerCheck& peer) {
    if (peer.peer != PortPeer::another_program) return std::nullopt;
    return CommandReply::failure(refused_text(peer));
}

// The HTTP status plays no part: an error answer with a JSON body is returned like any other.
Result<nlohmann::ordered_json> answer_json(const platform::HttpResponse& response) {
    // Tested before parsing, so that a body cut off while being read is reported with its own
    // cause and not as malformed JSON.
    if (!response.body_error.empty())
        return Result<json>::failure("error decoding response body: " + response.body_error);
    auto parsed = parse_json_ordered(response.body, JsonRules{.refuse_duplicate_keys = false});
    if (!parsed) return Result<json>::failure("error decoding response body: " + parsed.error());
    return parsed;
}

namespace {

// Sends the request and replies with the answer's JSON as received.
CommandReply answer_as_is(const platform::HttpSender& http, const platform::HttpRequest& request) {
    auto response = http(request);
    if (!response) return CommandReply::failure(response.error());
    auto answer = answer_json(response.value());
    if (!answer) return CommandReply::failure(answer.error());
    return CommandReply::success(std::move(answer).value());
}

// Sends the request and replies with the boolean under `key`; false for anything else.
CommandReply answer_flag(const platform::HttpSender& http, const platform::HttpRequest& request,
                         const char* key) {
    CommandReply reply = answer_as_is(http, request);
    // A failed request or an undecodable body stays an error. False is for an answer that could be
    // read but lacks the flag, such as {"success": 1}.
    if (!reply.ok) return reply;
    const json& answer = reply.value;
    bool flag = false;
    if (answer.is_object()) {
        auto it = answer.find(key);
        // The type is tested before get<bool>(), which throws on any other type.
        flag = it != answer.end() && it->is_boolean() && it->get<bool>();
    }
    return CommandReply::success(flag);
}

}  // namespace

std::string path_segment(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Dots are encoded only when they make up the whole segment: ".." becomes "%2E%2E", while
    // "a.b" stays as it is.
    const bool only_dots = text == "." || text == "..";
    std::string out;
    // Taken as unsigned so that bytes from 0x80 up give table indexes from 0 to 15. For "é", the
    // bytes C3 A9 in UTF-8, 0xC3 >> 4 is 12 and 0xC3 & 0x0F is 3, giving "%C3", and the whole
    // gives "%C3%A9".
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '~' || (c == '.' && !only_dots);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

CommandReply get_pending_authorizations(const platform::HttpSender& http,
                                        const BackendAddress& backend, const std::string& token) {
    // The only request with a limit for each stage: 2 s to connect, 2 s to write and 3 s to read
    // make 7 s, which replaces the shared 10 s.
    auto request = backend_request(backend, token, "GET", backend_api::pending_authorizations_path);
    request.connect_timeout = milliseconds(2000);
    request.read_timeout = milliseconds(3000);
    request.write_timeout = milliseconds(2000);
    // Its own limits, added up, bound the whole request.
    request.total_timeout = milliseconds(2000 + 2000 + 3000);
    auto response = http(request);
    // A backend that is down, not ready or refusing simply has nobody waiting.
    if (!response) return CommandReply::success(json{{"pending", json::array()}});
    // Only a request that got no answer counts as an empty list; an answer that arrives but cannot
    // be decoded is an error.
    auto answer = answer_json(response.value());
    if (!answer) return CommandReply::failure(answer.error());
    return CommandReply::success(std::move(answer).value());
}

CommandReply resolve_authorization(const platform::HttpSender& http, const BackendAddress& backend,
                                   const std::string& token, const std::string& client_id,
                                   bool authorized, bool remember) {
    auto request = backend_request(backend, token, "POST", backend_api::authorize_client_path);
    nlohmann::ordered_json body;
    body["client_id"] = client_id;
    body["authorized"] = authorized;
    body["remember"] = remember;
    set_json_body(request, body);
    // The reply is the backend's own "authorized", not an echo of the argument.
    return answer_flag(http, request, "authorized");
}

CommandReply get_api_access_config(const platform::HttpSender& http, const BackendAddress& backend,
                                   const std::string& token) {
    return answer_as_is(
        http, backend_request(backend, token, "GET", backend_api::api_access_config_path));
}

CommandReply set_api_access_mode(const platform::HttpSender& http, const BackendAddress& backend,
                                 const std::string& token, const std::string& mode) {
    auto request = backend_request(backend, token, "POST", backend_api::api_access_config_path);
    nlohmann::ordered_json body;
    body["mode"] = mode;
    set_json_body(request, body);
    return answer_flag(http, request, "success");
}

CommandReply revoke_api_client(const platform::HttpSender& http, const BackendAddress& backend,
                               const std::string& token, const std::string& client_id) {
    // The id is encoded before it joins the path, so "a/b" is sent as "a%2Fb" and remains one
    // segment.
    return answer_flag(
        http,
        backend_request(backend, token, "DELETE",
                        std::string(backend_api::authorized_client_path) + path_segment(client_id)),
        "success");
}

}  // namespace zaltor::commands
