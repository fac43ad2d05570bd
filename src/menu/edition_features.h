// Which optional parts of the menu each edition offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zaltor {

// The feature names the menu asks about.
inline constexpr std::string_view kFeatureOrvaneBasic = "orvane_basic";
inline constexpr std::string_view kFeatureSimulation3dBasic = "simulation_3d_basic";
inline constexpr std::string_view kFeatureMultiUser = "multi_user";
inline constexpr std::string_view kFeatureAesDbEncryption = "aes_db_encryption";
inline constexpr std::string_view kFeatureZaltSigning = "zalt_signing";
inline constexpr std::string_view kFeatureZaltVerify = "zalt_verify";

// The features of the edition `edition_id` (exact, case-sensitive). An edition that the table
// does not list has every feature.
std::vector<std::string_view> edition_features(std::string_view edition_id);

// Whether the edition `edition_id` has `feature`.
bool edition_has_feature(std::string_view edition_id, std::string_view feature);

}  // namespace zaltor
