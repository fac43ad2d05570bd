/*
 * Answers which optional menu features an edition has, from a fixed table with one row per edition
 * and one column per feature. The list of features is built by walking the columns of the matching
 * row, and the single-feature question is answered by searching that list, so both give the same
 * result for unlisted editions.
 */
#include "menu/edition_features.h"

#include <algorithm>
#include <array>

namespace zaltor {
namespace {

// The positions here give the columns of the table below their meaning. A new feature needs a name
// here and a value in the same position of every row; a value left out at the end of a row would
// silently be false.
constexpr std::array<std::string_view, 6> kFeatures = {
    kFeatureOrvaneBasic,     kFeatureSimulation3dBasic, kFeatureMultiUser,
    kFeatureAesDbEncryption, kFeatureZaltSigning,       kFeatureZaltVerify,
};

struct EditionFeatureRow {
    std::string_view edition_id;
    std::array<bool, kFeatures.size()> has;  // in the order of kFeatures
};

constexpr bool yes = true;
constexpr bool no = false;

// clang-format off
constexpr EditionFeatureRow kEditionFeatures[] = {
    //                    orvane_basic  simulation_3d_basic  multi_user  aes_db_encryption  zalt_signing  zalt_verify
    {"zaltor",           {yes,          yes,                 yes,        yes,               yes,          yes}},
    {"zaltor_essential", {no,           no,                  no,         no,                yes,          yes}},
    {"brenwick",         {yes,          no,                  no,         yes,               yes,          yes}},
    {"cavrel",           {no,           no,                  yes,        yes,               yes,          yes}},
    {"dovanne",          {no,           no,                  yes,        yes,               yes,          yes}},
    {"elvarin",          {no,           no,                  yes,        yes,               yes,          yes}},
    {"fortane",          {yes,          yes,                 yes,        yes,               yes,          yes}},
};
// clang-format on

}  // namespace

std::vector<std::string_view> edition_features(std::string_view edition_id) {
    const auto* row = std::find_if(
        std::begin(kEditionFeatures), std::end(kEditionFeatures),
        [edition_id](const EditionFeatureRow& r) { return r.edition_id == edition_id; });
    std::vector<std::string_view> features;
    for (std::size_t i = 0; i < kFeatures.size(); ++i) {
        // The end test must come first, since row points at no element when the id is unlisted.
        // For "brenwick" columns 0, 3, 4 and 5 are set, which gives four features.
        if (row == std::end(kEditionFeatures) || row->has[i]) features.push_back(kFeatures[i]);
    }
    return features;
}

bool edition_has_feature(std::string_view edition_id, std::string_view feature) {
    const auto features = edition_features(edition_id);
    // An unknown feature name gives false, even for an unlisted edition.
    return std::find(features.begin(), features.end(), feature) != features.end();
}

}  // namespace zaltor
