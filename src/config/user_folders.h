// The per-user base folders of config.json and boot.log.
//
// The Windows variables come first, exactly as on Windows (a variable counts when it is set,
// non-empty and valid UTF-8). On Linux, when neither LOCALAPPDATA nor APPDATA is set, the
// per-user data folder ($XDG_DATA_HOME, else $HOME/.local/share) stands in for them; only then
// comes the last fallback.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace zaltor {

// LOCALAPPDATA, else APPDATA, else the per-user data folder, else ".".
std::filesystem::path config_base_dir(const platform::Environment& environment);

// LOCALAPPDATA; else, when APPDATA is not set either, the per-user data folder; else the
// temporary-files folder.
std::filesystem::path trace_base_dir(const platform::Environment& environment);

// The web data of the edition's pages (cookies, local storage, IndexedDB, with the engine's
// cache in its "cache" folder): "webdata" in the folder of config.json, the per-user folder
// named `appdata_subdir`.
std::filesystem::path web_data_dir(const platform::Environment& environment,
                                   const std::string& appdata_subdir);

}  // namespace zaltor
