#include "backend/readiness.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "backend/port_guard.h"
#include "backend/splash_status.h"
#include "platform/util/json_document.h"

namespace zaltor {

platform::HttpRequest readiness_request(const BackendAddress& backend,
                                        const ReadinessOptions& options) {
    platform::HttpRequest request;
    request.method = "GET";
    request.host = backend.api_host;
    request.port = backend.port;
    request.path = backend_api::ready_path;
    request.connect_timeout = options.connect_timeout;
    request.read_timeout = options.read_timeout;
    // The read limit restarts at every byte; an answer that trickles in keeps within it for as
    // long as it likes. The whole attempt gets what its two limits allow one after the other.
    request.total_timeout = options.connect_timeout + options.read_timeout;
    // The answer is a small object; a larger body is not read (and is no ready answer).
    request.max_body_bytes = json_default_max_bytes;
    return request;
}

bool is_ready_response(const Result<platform::HttpResponse>& response) {
    if (!response || response.value().status != 200) return false;
    if (!response.value().body_error.empty()) return false;
    // Read strictly: "ready" given twice or a body nested past the limit is no ready answer.
    const auto parsed = parse_json_strict(response.value().body);
    if (!parsed || !parsed.value().is_object()) return false;
    const nlohmann::json& body = parsed.value();
    const auto it = body.find("ready");
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

std::string backend_exited_text(const platform::ChildExit& how, const std::string& log) {
    std::string text = "Le serveur s'est arrêté pendant le démarrage (" +
                       std::string(how.signaled ? "signal " : "code ") + std::to_string(how.code) +
                       ").";
    if (!log.empty()) text += " Journal du serveur : " + log;
    return text;
}

namespace {

std::optional<platform::ChildExit> ended(const ReadinessOptions& options) {
    return options.backend_exit ? options.backend_exit() : std::nullopt;
}

// The pause after an attempt; watched in slices when a watch is given. Returns how the
// backend ended when it did during the pause.
std::optional<platform::ChildExit> watched_pause(const ReadinessOptions& options,
                                                 const platform::Sleeper& sleep) {
    if (!options.backend_exit || options.watch_slice <= std::chrono::milliseconds::zero()) {
        sleep(options.pause_after_attempt);
        return std::nullopt;
    }
    for (auto left = options.pause_after_attempt; left > std::chrono::milliseconds::zero();
         left -= options.watch_slice) {
        sleep(std::min(left, options.watch_slice));
        if (auto how = ended(options)) return how;
    }
    return std::nullopt;
}

Result<int> backend_exited(TraceSink& trace, const platform::ChildExit& how,
                           const ReadinessOptions& options) {
    trace.step("wait_for_server: backend_exited " +
               std::string(how.signaled ? "signal=" : "code=") + std::to_string(how.code));
    return Result<int>::failure(backend_exited_text(how, options.backend_log));
}

// The port's other loopback addresses, held for the backend's run (see hold_port_in).
Status hold_port(const platform::Platform& platform, int port, const ReadinessOptions& options) {
    if (!options.hold_port_in || options.backend_group <= 0) return Status::success();
    Result<PortHold> held = hold_port_for_backend(platform, port, options.backend_group);
    if (!held) return Status::failure(held.error());
    std::lock_guard lock(options.hold_port_in->mutex);
    for (auto& socket : held.value()) options.hold_port_in->port_hold.push_back(std::move(socket));
    return Status::success();
}

}  // namespace

Result<int> wait_for_server(const platform::Platform& platform, TraceSink& trace,
                            const BackendAddress& backend, shell::Window& splash,
                            const ReadinessOptions& options) {
    const platform::HttpRequest request = readiness_request(backend, options);

    // Another program on the port, before or after an answer: never handed over to.
    const auto port_ours = [&] {
        return options.backend_group > 0
                   ? port_free_or_ours(platform, backend.port, options.backend_group)
                   : Status::success();
    };
    // An answer that the backend is ready wins over its end: only a failed attempt asks how
    // the backend is doing.
    for (int n = 1; n <= options.attempts; ++n) {
        tell_splash(splash, "loading-status",
                    "Démarrage du serveur... (" + std::to_string(n) + "/" +
                        std::to_string(options.attempts) + ")");
        if (Status ours = port_ours(); !ours) return Result<int>::failure(ours.error());
        if (is_ready_response(platform.http(request))) {
            if (Status ours = port_ours(); !ours) return Result<int>::failure(ours.error());
            if (Status held = hold_port(platform, backend.port, options); !held) {
                return Result<int>::failure(held.error());
            }
            trace.step("wait_for_server: ready attempt=" + std::to_string(n));
            tell_splash(splash, "loading-status", "Serveur prêt !");
            return Result<int>::success(n);
        }
        if (n % 4 == 0) trace.step("wait_for_server: still_waiting attempt=" + std::to_string(n));
        if (auto how = ended(options)) return backend_exited(trace, *how, options);
        if (auto how = watched_pause(options, platform.sleep)) {
            return backend_exited(trace, *how, options);
        }
    }
    return Result<int>::failure(kWaitTimeoutText);
}

}  // namespace zaltor
