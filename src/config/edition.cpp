#include "config/edition.h"

#include <array>
#include <optional>

#include "config/edition_catalogue.h"
#include "platform/util/json_document.h"
#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

// One key of the manifest: where it goes and its value when the key is absent (nothing:
// the key is required).
struct ManifestKey {
    const char* name = nullptr;
    std::string EditionManifest::*field = nullptr;
    // An empty string is a real default and differs from nullopt: without "short_name" the member
    // becomes "", without "id" the parse fails.
    std::optional<const char*> absent;
};

// The order decides which error comes first: an empty object {} fails on "id", though
// "display_name" is missing too. The size is spelled out, so an added row needs it raised.
const std::array<ManifestKey, 8> manifest_keys{{
    {"id", &EditionManifest::id, std::nullopt},
    {"display_name", &EditionManifest::display_name, std::nullopt},
    {"short_name", &EditionManifest::short_name, ""},
    {"backend_name", &EditionManifest::backend_name, "zaltor_backend"},
    {"appdata_subdir", &EditionManifest::appdata_subdir, "Zaltor"},
    {"hkcu_key", &EditionManifest::hkcu_key, "Software\\Zaltor"},
    {"install_dir", &EditionManifest::install_dir, "Zaltor"},
    {"family", &EditionManifest::family, ""},
}};

// The colour every edition reports for itself in current_edition_info.
constexpr const char* current_info_accent = "#0F3474";

constexpr const char* manifest_file_name = "edition_manifest.json";

EditionManifest fallback_with(const platform::Console& console, std::string_view message) {
    console.err(message);
    return fallback_edition();
}

}  // namespace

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
    // The values are matched by position to the members of EditionManifest. All are strings, so a
    // swapped pair would still compile.
    return {"zaltor", "Zaltor",           "Zaltor", "zaltor_backend",
            "Zaltor", "Software\\Zaltor", "Zaltor", "generalist"};
}

Result<EditionManifest> parse_edition_manifest(const std::string& text) {
    using R = Result<EditionManifest>;
    auto doc = parse_json_strict(text);
    if (!doc) return R::failure(doc.error());
    const nlohmann::json& root = doc.value();
    if (!root.is_object()) return R::failure("expected a JSON object");
    EditionManifest m;
    for (const ManifestKey& key : manifest_keys) {
        auto it = root.find(key.name);
        if (it == root.end()) {
            if (!key.absent) return R::failure(std::string("missing field `") + key.name + "`");
            m.*key.field = *key.absent;
        } else if (!it->is_string()) {
            // A key that is present but null ends here and does not get its default: {"family":
            // null} is an error, while leaving "family" out is not.
            return R::failure(std::string("invalid type for `") + key.name +
                              "`, expected a string");
        } else {
            m.*key.field = it->get<std::string>();
        }
    }
    return R::success(std::move(m));
}

EditionManifest load_edition(const platform::Files& files, const platform::Console& console,
                             const std::optional<std::filesystem::path>& folder) {
    std::error_code ec;
    // Testing folder first keeps the dereference valid. Because ec is passed, a failed lookup
    // gives false instead of throwing and takes the same fallback as an absent file.
    if (!folder || !std::filesystem::exists(*folder / manifest_file_name, ec)) {
        return fallback_with(
            console, "[Edition] edition_manifest.json introuvable, fallback sur Zaltor par defaut");
    }
    const std::filesystem::path path = *folder / manifest_file_name;
    auto text = read_text_file(files, path);
    if (!text) {
        return fallback_with(console, "[Edition] Lecture " + path_to_utf8(path) +
                                          " impossible : " + text.error() + ", fallback Zaltor");
    }
    auto parsed = parse_edition_manifest(text.value());
    if (!parsed) {
        return fallback_with(
            console, "[Edition] Parsing JSON echoue : " + parsed.error() + ", fallback Zaltor");
    }
    const EditionManifest& m = parsed.value();
    console.out("[Edition] Profil charge : " + m.display_name + " (" + m.id + ")");
    return parsed.value();
}

std::vector<EditionInfo> known_editions(const EditionManifest& current) {
    const std::string& current_id = current.id;
    std::vector<EditionInfo> list;
    list.reserve(edition_catalogue.size());
    for (const CatalogueEdition& row : edition_catalogue) {
        // When the current id is not in the catalogue, no row is marked as current.
        list.push_back({std::string(row.id), std::string(row.display_name), std::string(row.family),
                        std::string(row.accent_color_hex), current_id == row.id});
    }
    return list;
}

EditionInfo current_edition_info(const EditionManifest& current) {
    return {current.id, current.display_name, current.family, current_info_accent, true};
}

}  // namespace zaltor
