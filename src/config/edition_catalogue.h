// The catalogue of the known editions, in order: what list_editions reports. The build checks
// the packaging's list of editions (packaging/editions.cmake) against it
// (cmake/edition_check.cmake), so the two cannot drift apart.
#pragma once

#include <array>
#include <string_view>

namespace zaltor {

struct CatalogueEdition {
    std::string_view id;
    std::string_view display_name;
    std::string_view family;
    std::string_view accent_color_hex;
};

inline constexpr std::array<CatalogueEdition, 7> edition_catalogue{{
    {"zaltor", "Zaltor", "generalist", "#0F3474"},
    {"zaltor_essential", "Zaltor Essential", "free", "#3B6BC7"},
    {"cavrel", "Cavrel", "vertical", "#A0522D"},
    {"dovanne", "Dovanne", "vertical", "#2C3E50"},
    {"brenwick", "Brenwick", "vertical", "#2D5F3F"},
    {"elvarin", "Elvarin", "vertical", "#16A085"},
    {"fortane", "Fortane", "vertical", "#7C1F2E"},
}};

}  // namespace zaltor
