#include "backend/readiness.h"

#include <nlohmann/json.hpp>

#include "backend/port_guard.h"
#include "backend/splash_status.h"
#include "startup/boot_trace.h"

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
    return request;
}

bool is_ready_response(const Result<platform::HttpResponse>& response) {
    if (!response || response.value().status != 200) return false;
    const nlohmann::json body = nlohmann::json::parse(response.value().body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return false;
    const auto it = body.find("ready");
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

Result<int> wait_for_server(const platform::Platform& platform, const BackendAddress& backend,
                            shell::Window& splash, const ReadinessOptions& options) {
    const platform::HttpRequest request = readiness_request(backend, options);

    // Another program on the port, before or after an answer: never handed over to.
    const auto foreign = [&] {
        return options.backend_group > 0
                   ? foreign_listener(platform, backend.port, options.backend_group)
                   : std::nullopt;
    };
    for (int n = 1; n <= options.attempts; ++n) {
        tell_splash(splash, "loading-status",
                    "Démarrage du serveur... (" + std::to_string(n) + "/" +
                        std::to_string(options.attempts) + ")");
        if (auto text = foreign()) return Result<int>::failure(*text);
        if (is_ready_response(platform.http(request))) {
            if (auto text = foreign()) return Result<int>::failure(*text);
            boot_trace("wait_for_server: ready attempt=" + std::to_string(n));
            tell_splash(splash, "loading-status", "Serveur prêt !");
            return Result<int>::success(n);
        }
        if (n % 4 == 0) boot_trace("wait_for_server: still_waiting attempt=" + std::to_string(n));
        platform.sleep(options.pause_after_attempt);
    }
    return Result<int>::failure(kWaitTimeoutText);
}

}  // namespace zaltor
