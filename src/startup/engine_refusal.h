// A start the engine refused before anything ran (platform::EngineRefusal): the user is told in
// a box, boot.log records it as every start's trace does, and nothing else starts.
#pragma once

#include "platform/platform.h"
#include "startup/boot_trace.h"

namespace zaltor {

// The exit status of a refused start.
inline constexpr int engine_refused_exit_code = 1;

// Opens the trace in the edition's folder with its first line "boot_trace_init", traces the
// refusal's detail and a French "[ERREUR] " line saying that the application failed to run and
// why (whatever the configured language), shows the box in the configured language with the
// same two things, and returns engine_refused_exit_code once it is closed. No lock is taken,
// no backend looked for.
int refuse_start(const platform::Platform& platform, BootTrace& trace,
                 const platform::EngineRefusal& refusal);

// "The application failed to run: " in `language` ("en", else French).
std::string failed_to_run_text(std::string_view language);

}  // namespace zaltor
