// What every part of the running shell shares: the platform's services, the edition resolved
// once at start, the folder of the executable and the backend's address.
#pragma once

#include <filesystem>
#include <optional>

#include "backend/backend_interface.h"
#include "config/config_store.h"
#include "config/edition.h"
#include "platform/platform.h"

namespace zaltor {

struct Context {
    const platform::Platform& platform;
    EditionManifest edition;
    // The folder of the running executable; nothing when it cannot be determined.
    std::optional<std::filesystem::path> exe_dir;
    BackendAddress backend;

    // The base of every search for shipped files: the executable's folder, else ".".
    std::filesystem::path app_dir() const { return exe_dir.value_or("."); }
    // Where the configuration store of this edition reads and writes.
    ConfigPlaces config_places() const {
        return {edition.appdata_subdir, edition.hkcu_key, exe_dir};
    }
};

// Resolves the edition from the manifest beside the executable (writing its "[Edition]" line)
// and the executable's folder, once; the backend's address is the standard one.
Context resolve_context(const platform::Platform& platform);

}  // namespace zaltor
