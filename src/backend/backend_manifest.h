// Reading backend.manifest.json: one JSON document whose top-level member "sha256" holds the
// expected digest of the backend's executable. Every other member is ignored, whatever it holds.
#pragma once

#include <string>
#include <string_view>

#include "platform/util/result.h"

namespace zaltor {

// The "sha256" value of a manifest's text, or the failure message: "[Integrity] Manifest JSON
// invalide : " and the parser's text (a text that is not one JSON value, or gives "sha256"
// twice), or "[Integrity] Champ sha256 absent" (no object, no such member, or not a string).
// The other members are only checked to be JSON: their keys may repeat and their nesting has
// no limit.
Result<std::string> manifest_digest(std::string_view text);

}  // namespace zaltor
