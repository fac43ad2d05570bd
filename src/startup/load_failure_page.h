// The page the main window shows when the front end does not load: what went wrong (the
// backend's status, or why the load failed), where the backend's log is, and a Réessayer
// button that loads the front end again. In the menu's language and the edition's colour.
#pragma once

#include <string>

#include "config/edition.h"
#include "platform/page/web_platform.h"

namespace zaltor {

struct LoadFailureTexts {
    std::string language;  // "en" exactly: English; anything else, French
    std::string display_name;
    std::string accent_color_hex;
    std::string backend_log;  // UTF-8 path; empty: the line is left out
};

// The page for `failure`, every text in it escaped for HTML.
std::string load_failure_page(const LoadFailureTexts& texts, const shell::LoadFailure& failure);

// The accent colour of the edition `id` in the catalogue, else the family's default.
std::string accent_color_of(const std::string& edition_id);

}  // namespace zaltor
