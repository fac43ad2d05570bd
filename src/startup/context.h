// The services of the running shell, resolved once at start: the edition from the manifest
// beside the executable, and the executable's folder.
#pragma once

#include "backend/backend_services.h"
#include "platform/platform.h"
#include "platform/trace_sink.h"

namespace zaltor {

// Resolves the edition from the manifest beside the executable (writing its "[Edition]" line)
// and the executable's folder, once; the backend's address is the standard one. `platform` and
// `trace` must outlive what is resolved.
BackendServices resolve_services(const platform::Platform& platform, TraceSink& trace);

}  // namespace zaltor
