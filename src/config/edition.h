// The installed edition (from edition_manifest.json beside the executable, or the built-in
// fallback) and the catalogue of known editions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/util/result.h"

namespace zaltor {

struct EditionManifest {
    std::string id;
    std::string display_name;
    std::string short_name;
    std::string backend_name;
    std::string appdata_subdir;
    std::string hkcu_key;
    std::string install_dir;
    std::string family;
};

struct EditionInfo {
    std::string id;
    std::string display_name;
    std::string family;
    std::string accent_color_hex;
    bool is_current = false;
};

// {"id", "display_name", "family", "accent_color_hex", "is_current"}, keys in that order.
nlohmann::ordered_json to_json(const EditionInfo& info);

// The edition used when the manifest is missing, unreadable or unusable.
EditionManifest fallback_edition();

// Parses a manifest's text; the error is the parser's text.
Result<EditionManifest> parse_edition_manifest(const std::string& text);

// Loads edition_manifest.json from `folder` (nothing: the executable's folder is unknown)
// through `files`, falling back to the fallback edition, and writes the "[Edition] ..." line of
// the outcome on `console`. The entry point calls it once; the edition is fixed for the process
// afterwards.
EditionManifest load_edition(const platform::Files& files, const platform::Console& console,
                             const std::optional<std::filesystem::path>& folder);

// The seven catalogue rows in order; is_current marks the row whose id is `current`'s (byte
// for byte).
std::vector<EditionInfo> known_editions(const EditionManifest& current);
// `current`'s id, display name and family, with the accent colour "#0F3474" and is_current
// true.
EditionInfo current_edition_info(const EditionManifest& current);

}  // namespace zaltor
