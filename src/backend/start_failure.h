// The start failing because the shell or its browser engine cannot run: a visible, fatal
// failure. The user reads why in a native message box in the configured language, boot.log
// keeps a French line, no backend is left running and the process ends with a status that
// is not 0.
#pragma once

#include <string>

#include "backend/backend_services.h"
#include "platform/shell.h"

namespace zaltor {

// The status the process ends with when it could not start.
inline constexpr int kStartFailedStatus = 101;

// "L'application n'a pas pu démarrer." and the reason under it ("The application could not
// start." when `language` is exactly "en").
std::string start_failure_text(const std::string& language, const std::string& reason);

// The boot.log line, "start_failed: l'application n'a pas pu démarrer : <reason>", and the
// message box. The caller ends the process.
void report_start_failure(const BackendServices& services, const std::string& language,
                          const std::string& reason);

// The engine failing once the shell runs (a page process that never stays up during the
// start): the report, the backend stopped when one was started, then the end of the process
// (app.exit does not return).
void fail_start(const BackendServices& services, shell::App& app, const std::string& language,
                const std::string& reason);

}  // namespace zaltor
