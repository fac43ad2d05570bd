/*
 * Reports a refused start twice from the same refusal: first in boot.log, then in a box. The
 * edition is resolved before anything else because the trace's folder, the configuration's places
 * and the box's title all come from it.
 */
#include "startup/engine_refusal.h"

#include "config/config_store.h"
#include "startup/context.h"

namespace zaltor {

std::string failed_to_run_text(std::string_view language) {
    return language == "en" ? "The application failed to run: "
                            : "L'application n'a pas pu s'exécuter : ";
}

int refuse_start(const platform::Platform& platform, BootTrace& trace,
                 const platform::EngineRefusal& refusal) {
    const BackendServices services = resolve_services(platform, trace);
    trace.open(platform, services.edition.appdata_subdir);
    trace.truncate();
    trace.step("boot_trace_init");
    trace.step(refusal.detail);
    // The log is read by whoever supports the installation: in the logs' own language.
    trace.step("[ERREUR] " + failed_to_run_text("fr") + refusal.text("fr"));
    const std::string language = load_config(platform, services.config_places()).language;
    // The box is optional: when `show` is empty, boot.log and its echo alone carry the message.
    if (refusal.show) {
        refusal.show(services.edition.display_name,
                     failed_to_run_text(language) + refusal.text(language));
    }
    return engine_refused_exit_code;
}

}  // namespace zaltor
