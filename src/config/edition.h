// The installed edition (from edition_manifest.json beside the executable, or the built-in
// fallback) and the catalogue of known editions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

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

// Loads edition_manifest.json from `folder`, falling back to the fallback edition, and writes
// the "[Edition] ..." console line of the outcome. current_edition() calls it once with the
// folder of the running executable.
EditionManifest load_edition_from(const std::filesystem::path& folder);

// The current edition: loaded once per process (thread-safe), read-only afterwards.
const EditionManifest& current_edition();

// The seven catalogue rows in order; is_current marks the row whose id is the current
// edition's (byte for byte).
std::vector<EditionInfo> known_editions();
// The current edition's id, display name and family, with the accent colour "#0F3474" and
// is_current true.
EditionInfo current_edition_info();

// The same for a given edition (current_edition() is fixed for the process).
std::vector<EditionInfo> known_editions_for(const EditionManifest& current);
EditionInfo edition_info_for(const EditionManifest& current);

}  // namespace zaltor
