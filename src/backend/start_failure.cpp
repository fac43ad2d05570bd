#include "backend/start_failure.h"

#include "backend/backend_stop.h"

namespace zaltor {

std::string start_failure_text(const std::string& language, const std::string& reason) {
    const std::string headline = language == "en" ? "The application could not start."
                                                  : "L'application n'a pas pu démarrer.";
    return headline + "\n\n" + reason;
}

void report_start_failure(const BackendServices& services, const std::string& language,
                          const std::string& reason) {
    services.trace.step("start_failed: l'application n'a pas pu démarrer : " + reason);
    services.platform.console.err("[ERREUR] fatal: the application failed to run: " + reason);
    if (services.platform.fatal_message) {
        services.platform.fatal_message(services.edition.display_name,
                                        start_failure_text(language, reason));
    }
}

void fail_start(const BackendServices& services, shell::App& app, const std::string& language,
                const std::string& reason) {
    report_start_failure(services, language, reason);
    stop_backend(services, app);
    app.exit(kStartFailedStatus);
}

}  // namespace zaltor
