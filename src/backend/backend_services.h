// What the backend's start, watch and stop, the commands and the menu are given by the entry
// point: the platform's services, the start-up trace, the edition resolved once at start, the
// folder of the executable and the backend's address. Made once, read-only afterwards, shared
// by the event-loop thread and the supervisor thread.
#pragma once

#include <filesystem>
#include <optional>

#include "backend/backend_interface.h"
#include "config/config_store.h"
#include "config/edition.h"
#include "platform/platform.h"
#include "platform/trace_sink.h"

namespace zaltor {

struct BackendServices {
    const platform::Platform& platform;
    TraceSink& trace;
    EditionManifest edition;
    // The folder of the running executable; nothing when it cannot be determined.
    std::optional<std::filesystem::path> exe_dir;
    BackendAddress address;
    // Where the backend's output is kept (backend.log beside boot.log); empty: its output goes
    // to this process's streams as it is.
    std::filesystem::path backend_log = {};

    // The base of every search for shipped files: the executable's folder, else ".".
    std::filesystem::path app_dir() const { return exe_dir.value_or("."); }
    // Where the configuration store of this edition reads and writes.
    ConfigPlaces config_places() const {
        return {edition.appdata_subdir, edition.hkcu_key, exe_dir};
    }
};

}  // namespace zaltor
