/*
 * Serves the reference backend's HTTP interface: readiness, shutdown, access decisions, the test
 * driver's calls and the front-end pages. add_routes registers handlers that hold a reference to
 * one shared Backend, so that object must outlive the server. Requests under /api/local/ pass
 * with_token and those under /api/test/ pass test_only before their handler runs; handlers that
 * need a JSON object then go through object_body and stop when it returns null. The logger adds a
 * record entry once a request is answered, except for test-driver paths.
 */
#include "routes.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hostile_answers.h"

namespace zaltor::refbackend {
namespace {

using nlohmann::json;

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Compares in time independent of where the texts differ.
bool same_secret(const std::string& a, const std::string& b) {
    // The loop indexes both texts up to the size of a, so unequal lengths have to leave here.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits are gathered and never cleared: 'a' against 'b' gives 0x61 ^ 0x62 = 0x03, and
    // diff stays nonzero however the rest compares.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The X-Zaltor-* headers of a request, by name as sent.
json zaltor_headers(const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) {
        // The prefix is 9 characters long, so the size test asks for at least one more after it;
        // case is ignored because HTTP header names are case-insensitive.
        if (name.size() > 9 && strncasecmp(name.c_str(), "X-Zaltor-", 9) == 0)
            headers[name] = value;
    }
    return headers;
}

// Wraps an /api/local/ handler: answers 401 unless the request carries this run's token.
httplib::Server::Handler with_token(Backend& b, httplib::Server::Handler handler) {
    return [&b, handler](const httplib::Request& req, httplib::Response& res) {
        const auto& token = b.settings.token;
        // An absent header reads as an empty text, which would equal an empty token; the first
        // test therefore refuses every request when no token is configured.
        if (token.empty() || !same_secret(req.get_header_value("X-Zaltor-Token"), token)) {
            reply(res, 401, {{"detail", "invalid or missing X-Zaltor-Token"}});
            return;
        }
        handler(req, res);
    };
}

// Wraps a test-driver handler: 404 unless the setting turned the driver on.
httplib::Server::Handler test_only(Backend& b, httplib::Server::Handler handler) {
    return [&b, handler](const httplib::Request& req, httplib::Response& res) {
        if (!b.settings.test_driver) {
            reply(res, 404, {{"detail", "Not Found"}});
            return;
        }
        handler(req, res);
    };
}

// Parses a JSON object body; answers 422 and returns null when it is not one.
json object_body(const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, malformed text yields a discarded value, which is no object either, so
    // it shares the 422 with arrays and plain values.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
        reply(res, 422, {{"detail", "expected a JSON object"}});
        // The response is already filled in, so a caller that sees null must return without
        // touching it.
        return nullptr;
    }
    return body;
}

// The three misbehaviours handled here ignore the delay and answer the same from the first request
// on; the other behaviours fall through to the delay.
void ready(Backend& b, const httplib::Request&, httplib::Response& res) {
    switch (b.settings.behaviour) {
        case Behaviour::never_ready:
            reply(res, 503, {{"ready", false}, {"detail", "never ready (test behaviour)"}});
            return;
        case Behaviour::ready_false:
            reply(res, 200, {{"ready", false}});
            return;
        case Behaviour::ready_text:
            reply(res, 200, {{"ready", "true"}});
            return;
        default:
            break;
    }
    // With a delay of 1000 ms, a request 400 ms after the start gets false and one at exactly 1000
    // ms gets true. The steady clock keeps this unaffected by changes to the system time.
    bool is_ready = std::chrono::steady_clock::now() - b.started >= b.settings.ready_delay;
    reply(res, 200, {{"ready", is_ready}});
}

void shutdown(Backend& b, const httplib::Request& req, httplib::Response& res) {
    b.record.write({{"event", "shutdown"}, {"source", req.get_header_value("X-Zaltor-Source")}});
    reply(res, 200, {{"success", true}});
    // End once this answer is on its way, without waiting for the page's idle keep-alive
    // connections to time out. The server is not stopped first: that would let the main thread
    // return and destroy the record while this thread still writes to it.
    std::thread([&b] {
        // The answer is sent only after the handler returns, hence the separate thread; the pause
        // gives the server time to send it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        b.record.write({{"event", "exit"}, {"status", 0}});
        std::fputs("[RefBackend] stopped\n", stdout);
        // _Exit need not flush stdio buffers, so without this the line above could be lost when
        // stdout is a pipe.
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();
}

void add_local_routes(httplib::Server& s, Backend& b) {
    s.Get("/api/local/pending-authorizations",
          with_token(b, [&b](const httplib::Request&, httplib::Response& res) {
              reply(res, 200, {{"pending", b.access.pending()}});
          }));
    s.Post("/api/local/authorize-client",
           with_token(b, [&b](const httplib::Request& req, httplib::Response& res) {
               json body = object_body(req, res);
               if (body.is_null()) return;
               auto id = body.find("client_id");
               auto authorized = body.find("authorized");
               auto remember = body.find("remember");
               // Each find result is compared with end() before it is dereferenced. The type tests
               // also let the conversions in the call to decide succeed: 1 or "true" is not taken
               // as a boolean.
               if (id == body.end() || !id->is_string() || authorized == body.end() ||
                   !authorized->is_boolean() || remember == body.end() || !remember->is_boolean()) {
                   reply(res, 422,
                         {{"detail", "client_id (text), authorized and remember (booleans)"}});
                   return;
               }
               if (!b.access.decide(*id, *authorized, *remember)) {
                   reply(res, 404, {{"detail", "no pending request for this client"}});
                   return;
               }
               reply(res, 200, {{"success", true}, {"authorized", *authorized}});
           }));
    s.Get("/api/local/api-access-config",
          with_token(b, [&b](const httplib::Request&, httplib::Response& res) {
              if (b.settings.test_driver && answer_hostile(b.settings, res)) return;
              reply(res, 200, b.access.config());
          }));
    s.Post(
        "/api/local/api-access-config",
        with_token(b, [&b](const httplib::Request& req, httplib::Response& res) {
            json body = object_body(req, res);
            if (body.is_null()) return;
            auto mode = body.find("mode");
            // set_mode runs last, only on a text, and its refusal joins the 422 that lists the
            // modes.
            if (mode == body.end() || !mode->is_string() || !b.access.set_mode(*mode)) {
                reply(res, 422,
                      {{"detail", "mode must be one of the known modes"}, {"modes", access_modes}});
                return;
            }
            reply(res, 200, {{"success", true}});
        }));
    // The pattern takes the client id as one non-empty path segment. The status is 200 even when
    // revoke returns false; success in the body tells the two apart.
    s.Delete(R"(/api/local/authorized-client/([^/]+))",
             with_token(b, [&b](const httplib::Request& req, httplib::Response& res) {
                 reply(res, 200, {{"success", b.access.revoke(req.matches[1])}});
             }));
}

void add_test_routes(httplib::Server& s, Backend& b) {
    s.Post("/api/test/calls",
           test_only(b, [&b](const httplib::Request& req, httplib::Response& res) {
               json body = object_body(req, res);
               if (body.is_null()) return;
               if (!body.contains("command") || !body["command"].is_string()) {
                   reply(res, 422, {{"detail", "command (text) and args"}});
                   return;
               }
               json call = {{"command", body["command"]},
                            {"args", body.value("args", json::object())}};
               reply(res, 200, {{"id", b.calls.add(std::move(call))}});
           }));
    // Registered before the pattern route for a single call, which would also match "next" as an
    // id: the server takes the first route that fits.
    s.Get("/api/test/calls/next",
          test_only(b, [&b](const httplib::Request&, httplib::Response& res) {
              reply(res, 200, b.calls.next());
          }));
    // The id may hold only letters, digits, _ and -, so no slash or dot gets from the path into
    // the id.
    s.Post(R"(/api/test/calls/([A-Za-z0-9_-]+)/result)",
           test_only(b, [&b](const httplib::Request& req, httplib::Response& res) {
               json body = object_body(req, res);
               if (body.is_null()) return;
               bool known = b.calls.finish(req.matches[1], std::move(body));
               reply(res, known ? 200 : 404, {{"success", known}});
           }));
    s.Get(R"(/api/test/calls/([A-Za-z0-9_-]+))",
          test_only(b, [&b](const httplib::Request& req, httplib::Response& res) {
              json status = b.calls.status(req.matches[1]);
              reply(res, status.is_null() ? 404 : 200, status);
          }));
    s.Post("/api/test/activity",
           test_only(b, [&b](const httplib::Request& req, httplib::Response& res) {
               json body = json::parse(req.body, nullptr, false);
               b.record.write({{"event", "activity"}, {"activity", body}});
               reply(res, 200, {{"success", true}});
           }));
}

}  // namespace

void add_routes(httplib::Server& s, Backend& b) {
    for (const char* view : {"/", "/advanced_analysis", "/standardization"}) {
        s.Get(view, [&b, view](const httplib::Request&, httplib::Response& res) {
            if (b.settings.test_driver && answer_front_status(b.settings, res)) return;
            res.set_content(front_end_page(b, view), "text/html; charset=utf-8");
        });
    }
    s.Get("/api/ready",
          [&b](const httplib::Request& req, httplib::Response& res) { ready(b, req, res); });
    s.Post("/api/shutdown",
           [&b](const httplib::Request& req, httplib::Response& res) { shutdown(b, req, res); });
    // An API client asking for access: it waits until the user decides in the front end.
    s.Post("/api/access/request", [&b](const httplib::Request& req, httplib::Response& res) {
        json body = object_body(req, res);
        if (body.is_null()) return;
        if (!body.contains("client_id") || !body["client_id"].is_string()) {
            reply(res, 422, {{"detail", "client_id (text) and name"}});
            return;
        }
        b.access.request(body["client_id"], body.value("name", ""));
        reply(res, 202, {{"status", "pending"}});
    });
    add_local_routes(s, b);
    add_test_routes(s, b);

    // Runs once the response is complete, so res.status is final. A shutdown request thus leaves
    // its "shutdown" entry first, then this one, and normally "exit" after the 50 ms pause.
    s.set_logger([&b](const httplib::Request& req, const httplib::Response& res) {
        if (req.path.rfind("/api/test/", 0) == 0) return;  // the page polls these
        json entry = {{"event", "request"},
                      {"method", req.method},
                      {"path", req.path},
                      {"headers", zaltor_headers(req)},
                      {"status", res.status}};
        // The body is kept as raw text, so one that object_body refused is recorded as it came.
        if (req.path.rfind("/api/local/", 0) == 0 && !req.body.empty()) entry["body"] = req.body;
        b.record.write(entry);
    });
}

}  // namespace zaltor::refbackend
