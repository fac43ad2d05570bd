// Placeholder: replaced by the manifest loader and catalogue.
#include "config/edition.h"

namespace zaltor {

nlohmann::ordered_json to_json(const EditionInfo& i) {
    nlohmann::ordered_json j;
    j["id"] = i.id;
    j["display_name"] = i.display_name;
    j["family"] = i.family;
    j["accent_color_hex"] = i.accent_color_hex;
    j["is_current"] = i.is_current;
    return j;
}

EditionManifest fallback_edition() {
    return {"zaltor", "Zaltor", "Zaltor", "zaltor_backend", "Zaltor", "Software\\Zaltor",
            "Zaltor", "generalist"};
}

Result<EditionManifest> parse_edition_manifest(const std::string&) {
    return Result<EditionManifest>::failure("not implemented");
}

const EditionManifest& current_edition() {
    static const EditionManifest e = fallback_edition();
    return e;
}

std::vector<EditionInfo> known_editions() { return {}; }
EditionInfo current_edition_info() { return {}; }

}  // namespace zaltor
