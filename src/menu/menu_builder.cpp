/*
 * Builds the menu bar by filtering the static catalogue by the edition's features and replacing
 * label keys with texts in the chosen language. Filtering works on whole top-level menus; the
 * entries of a menu that is kept are all converted, in catalogue order.
 */
#include "menu/menu_builder.h"

#include <algorithm>

#include "menu/edition_features.h"
#include "menu/menu_catalogue.h"
#include "menu/menu_labels.h"

namespace zaltor {
namespace {

using shell::MenuEntry;

std::vector<MenuEntry> build_entries(const std::vector<menu::CatalogueEntry>& entries,
                                     const LabelCatalogue& labels) {
    std::vector<MenuEntry> built;
    built.reserve(entries.size());
    for (const auto& entry : entries) {
        // The label is looked up for each kind of entry, but only commands and submenus use it.
        const std::string label = label_for(labels, std::string(entry.label_key));
        switch (entry.kind) {
            case MenuEntry::Kind::command:
                built.push_back(MenuEntry::command(std::string(entry.id), label));
                break;
            case MenuEntry::Kind::separator:
                built.push_back(MenuEntry::separator());
                break;
            case MenuEntry::Kind::standard_edit:
                built.push_back(MenuEntry::standard(entry.edit));
                break;
            case MenuEntry::Kind::submenu:
                // Recursion handles submenus of any depth and ends at a level without further
                // submenus.
                built.push_back(MenuEntry::submenu(label, build_entries(entry.entries, labels)));
                break;
        }
    }
    return built;
}

bool is_shown(const menu::CatalogueMenu& menu, const std::vector<std::string_view>& features) {
    // This test is needed because any_of over an empty list is false, which would hide the menus
    // that name no feature.
    if (menu.shown_with.empty()) return true;
    return std::any_of(menu.shown_with.begin(), menu.shown_with.end(), [&](std::string_view f) {
        return std::find(features.begin(), features.end(), f) != features.end();
    });
}

}  // namespace

shell::MenuBar build_menu(const std::string& language, const std::string& edition_id) {
    const LabelCatalogue& labels = menu_labels(language);
    const auto features = edition_features(edition_id);
    shell::MenuBar bar;
    for (const auto& menu : menu::menu_catalogue()) {
        // For "zaltor_essential" only the two zalt features are present, so five of the fifteen
        // menus are skipped and ten remain.
        if (!is_shown(menu, features)) continue;
        bar.push_back(
            {label_for(labels, std::string(menu.title_key)), build_entries(menu.entries, labels)});
    }
    return bar;
}

}  // namespace zaltor
