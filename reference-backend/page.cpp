// The demo front end, with the settings of this run written into it.
#include <string>

#include "routes.h"

namespace zaltor::refbackend {

extern const char* const front_end_html;

std::string front_end_page(const Backend& b, const std::string& view) {
    nlohmann::json config = {
        {"view", view}, {"edition", b.settings.edition}, {"testDriver", b.settings.test_driver}};
    // Inside a <script> element: keep "</" from closing it.
    std::string text = config.dump();
    for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3)
        text.replace(at, 2, "<\\/");
    std::string page = front_end_html;
    const std::string marker = "__ZALTOR_REF_CONFIG__";
    if (auto at = page.find(marker); at != std::string::npos) page.replace(at, marker.size(), text);
    return page;
}

}  // namespace zaltor::refbackend
