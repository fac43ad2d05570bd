#include "backend/shell_name.h"

#include <system_error>
#include <vector>

#include "backend/launch.h"
#include "config/edition.h"
#include "config/edition_catalogue.h"
#include "platform/util/json_document.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;

// The installation holding `executable` in one of the launch's layouts: the first folder that
// holds an edition manifest.
std::optional<fs::path> installation_of(const fs::path& executable) {
    for (const std::string_view layout : backend_folders()) {
        const fs::path relative{std::string(layout)};
        const std::vector<fs::path> parts(relative.begin(), relative.end());
        fs::path folder = executable.parent_path();
        bool fits = true;
        // Matches the layout from its last part upwards: with layout a/b, /x/a/b/srv matches b,
        // then a, which leaves folder at /x, the installation's root.
        for (auto part = parts.rbegin(); part != parts.rend() && fits; ++part) {
            fits = folder.filename() == *part;
            folder = folder.parent_path();
        }
        std::error_code ec;
        // With the error code, a folder that cannot be examined counts as holding no manifest
        // instead of throwing.
        if (fits && fs::is_regular_file(folder / "edition_manifest.json", ec)) return folder;
    }
    return std::nullopt;
}

// No value means the manifest could not be read, which sends the caller on to the image name.
std::optional<std::string> manifest_name(const platform::Files& files, const fs::path& folder) {
    const auto text = read_text_file(files, folder / "edition_manifest.json");
    if (!text) return std::nullopt;
    const auto manifest = parse_edition_manifest(text.value());
    if (!manifest) return fallback_edition().display_name;
    return manifest.value().display_name;
}

}  // namespace

std::string shell_display_name(const platform::Files& files,
                               const platform::ProcessEntry& backend) {
    if (backend.shell && !backend.shell->edition.empty()) {
        for (const CatalogueEdition& row : edition_catalogue) {
            if (row.id == backend.shell->edition) return std::string(row.display_name);
        }
        return backend.shell->edition;
    }
    if (!backend.image_path.empty()) {
        if (const auto folder = installation_of(backend.image_path)) {
            if (auto name = manifest_name(files, *folder)) return *name;
        }
    }
    return backend.image_name;
}

}  // namespace zaltor
