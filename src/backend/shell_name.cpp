#include "backend/shell_name.h"

#include <array>
#include <system_error>

#include "config/edition.h"
#include "config/edition_catalogue.h"
#include "platform/json_document.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;

// The backend's folders below an installation, deepest first (the launch's layouts).
constexpr std::array<std::array<const char*, 3>, 5> kBackendFolders{{
    {"resources", "binaries", "backend"},
    {"binaries", "backend", nullptr},
    {"backend", nullptr, nullptr},
    {"binaries", nullptr, nullptr},
    {nullptr, nullptr, nullptr},
}};

// The installation holding `executable` in one of the layouts: the first folder, from the
// deepest layout, that holds an edition manifest.
std::optional<fs::path> installation_of(const fs::path& executable) {
    for (const auto& layout : kBackendFolders) {
        fs::path folder = executable.parent_path();
        bool fits = true;
        for (auto part = layout.rbegin(); part != layout.rend() && fits; ++part) {
            if (*part == nullptr) continue;
            fits = folder.filename() == *part;
            folder = folder.parent_path();
        }
        std::error_code ec;
        if (fits && fs::is_regular_file(folder / "edition_manifest.json", ec)) return folder;
    }
    return std::nullopt;
}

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
