/*
 * Builds the French and English catalogues from the one row table on the first request and hands
 * out references to them from then on; a lookup falls back to the key.
 */
#include "menu/menu_labels.h"

#include "menu/menu_label_table.h"

namespace zaltor {
namespace {

LabelCatalogue make_catalogue(bool english) {
    LabelCatalogue catalogue;
    for (const auto& row : menu::label_rows()) {
        // When a key is repeated, emplace keeps the first row.
        catalogue.emplace(row.key, english ? row.english : row.french);
    }
    return catalogue;
}

}  // namespace

const LabelCatalogue& menu_labels(const std::string& language) {
    static const LabelCatalogue french = make_catalogue(false);
    static const LabelCatalogue english = make_catalogue(true);
    return language == "en" ? english : french;
}

std::string label_for(const LabelCatalogue& catalogue, const std::string& key) {
    const auto it = catalogue.find(key);
    return it == catalogue.end() ? key : it->second;
}

}  // namespace zaltor
