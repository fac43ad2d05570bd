/*
 * Checks the menu bar from three sides: its command ids against the dispatch rows, its texts in
 * French and English, and the top menus that each edition gets. The helpers flatten nested entries
 * into lists of ids or titles, or look up one label, so the tests compare plain strings rather
 * than trees. The menus are read in two forms, catalogue entries that carry label keys and a built
 * bar that carries finished text. The totals of 120 commands and 137 label keys are written out,
 * so a new command has to be counted here too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "menu/edition_features.h"
#include "menu/menu_builder.h"
#include "menu/menu_catalogue.h"
#include "menu/menu_dispatch_table.h"
#include "menu/menu_labels.h"

namespace {

using zaltor::build_menu;
using zaltor::shell::MenuBar;
using zaltor::shell::MenuEntry;
using Kind = zaltor::shell::MenuEntry::Kind;

// Walks depth first and appends in bar order. Separators and standard edit entries add nothing, so
// cut, copy and paste do not count as commands. Duplicates stay in the list, which is what lets a
// caller notice an id used twice.
void collect_ids(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
    for (const auto& e : entries) {
        if (e.kind == Kind::command) ids.push_back(e.id);
        if (e.kind == Kind::submenu) collect_ids(e.entries, ids);
    }
}

std::vector<std::string> command_ids(const MenuBar& bar) {
    std::vector<std::string> ids;
    for (const auto& menu : bar) collect_ids(menu.entries, ids);
    return ids;
}

std::vector<std::string> titles(const MenuBar& bar) {
    std::vector<std::string> out;
    for (const auto& menu : bar) out.push_back(menu.title);
    return out;
}

// Gives the first command with this id, going into each submenu as it is met, or null. The pointer
// leads into `entries` and is good only while they live; label_of copies the label out, so it can
// be handed a temporary bar.
const MenuEntry* find_item(const std::vector<MenuEntry>& entries, const std::string& id) {
    for (const auto& e : entries) {
        if (e.kind == Kind::command && e.id == id) return &e;
        if (e.kind == Kind::submenu) {
            if (const auto* found = find_item(e.entries, id)) return found;
        }
    }
    return nullptr;
}

std::string label_of(const MenuBar& bar, const std::string& id) {
    for (const auto& menu : bar) {
        if (const auto* e = find_item(menu.entries, id)) return e->label;
    }
    // A missing id comes back as text, so a failed comparison prints `<missing open>` and no null
    // pointer is followed.
    return "<missing " + id + ">";
}

TEST(MenuCatalogue, EveryCommandItemHasExactlyOneDispatchRowAndViceVersa) {
    const auto ids = command_ids(build_menu("fr", "zaltor"));
    const std::set<std::string> item_set(ids.begin(), ids.end());
    EXPECT_EQ(ids.size(), 120u);
    // The list is measured against the set made from it: 120 ids that shrink to 119 in the set
    // mean one of them is repeated.
    EXPECT_EQ(item_set.size(), ids.size()) << "an id appears twice in the bar";

    std::vector<std::string> row_ids;
    for (const auto& row : zaltor::menu::dispatch_rows()) row_ids.emplace_back(row.id);
    const std::set<std::string> row_set(row_ids.begin(), row_ids.end());
    EXPECT_EQ(row_ids.size(), 120u);
    EXPECT_EQ(row_set.size(), row_ids.size()) << "an id has two dispatch rows";
    // Set equality works in both directions: an item without a row and a row without an item each
    // make it fail.
    EXPECT_EQ(item_set, row_set);
}

// Takes keys from commands and submenus only, so a standard edit entry brings none, though the
// walk goes down into every entry whatever its kind.
void collect_keys(const std::vector<zaltor::menu::CatalogueEntry>& entries,
                  std::set<std::string>& keys) {
    for (const auto& e : entries) {
        if (e.kind == Kind::command || e.kind == Kind::submenu) keys.emplace(e.label_key);
        collect_keys(e.entries, keys);
    }
}

TEST(MenuCatalogue, BothLanguagesHoldTheSame137KeysAndEveryKeyTheMenuUses) {
    std::set<std::string> used;
    for (const auto& menu : zaltor::menu::menu_catalogue()) {
        used.emplace(menu.title_key);
        collect_keys(menu.entries, used);
    }
    // A key shared by several entries counts once, so this is the number of distinct keys, top
    // menu titles included, and not the number of entries.
    EXPECT_EQ(used.size(), 137u);
    for (const std::string language : {"fr", "en"}) {
        std::set<std::string> keys;
        for (const auto& [key, text] : zaltor::menu_labels(language)) {
            keys.insert(key);
            EXPECT_FALSE(text.empty()) << language << " " << key;
        }
        // Fails both for a key the language lacks and for a leftover key that no entry uses. As
        // `used` holds 137 keys, each language must hold 137 as well.
        EXPECT_EQ(keys, used) << language;
    }
}

TEST(MenuCatalogue, LabelForFallsBackToTheKey) {
    const auto& fr = zaltor::menu_labels("fr");
    EXPECT_EQ(zaltor::label_for(fr, "open"), "Ouvrir...");
    // An unknown key is returned as its own text. The empty key follows the same rule and gives an
    // empty label.
    EXPECT_EQ(zaltor::label_for(fr, "no_such_key"), "no_such_key");
    EXPECT_EQ(zaltor::label_for(fr, ""), "");
}

TEST(MenuCatalogue, OnlyExactlyEnSelectsEnglish) {
    const MenuBar french = build_menu("fr", "zaltor");
    EXPECT_EQ(french.front().title, "Fichier");
    EXPECT_EQ(build_menu("en", "zaltor").front().title, "File");
    // French is the fallback for anything but the exact two letters: other case, a region suffix,
    // a trailing space or an empty string all lead to it.
    for (const std::string language : {"", "EN", "en-GB", "En", "en ", "de"}) {
        EXPECT_EQ(titles(build_menu(language, "zaltor")), titles(french)) << "'" << language << "'";
        EXPECT_EQ(label_of(build_menu(language, "zaltor"), "open"), "Ouvrir...");
    }
}

struct EditionBar {
    std::string edition;
    std::vector<std::string> french;
    std::vector<std::string> english;
};

TEST(MenuCatalogue, EachEditionShowsItsMenusInBarOrder) {
    // The full bar has fifteen menus. The shorter lists below leave menus out but never reorder
    // them: `brenwick` drops Analyse and Utilisateur and so has thirteen.
    const std::vector<std::string> all_fr = {"Fichier",    "Orvane",      "Édition", "Affichage",
                                             "Analyse",    "Outils",      "Plugins", "Données",
                                             "Standards",  "Éléments",    "CRM",     "Utilisateur",
                                             "Protection", "Certificats", "Aide"};
    const std::vector<std::string> all_en = {
        "File",      "Orvane",   "Edit", "View", "Analysis",   "Tools",        "Plugins", "Data",
        "Standards", "Elements", "CRM",  "User", "Protection", "Certificates", "Help"};
    // An edition id that is not known, or is written in another case, gets the full bar rather
    // than an empty or reduced one.
    const std::vector<EditionBar> cases = {
        {"zaltor", all_fr, all_en},
        {"fortane", all_fr, all_en},
        {"some_future_edition", all_fr, all_en},
        {"Zaltor_Essential", all_fr, all_en},  // ids match case-sensitively
        {"zaltor_essential",
         {"Fichier", "Édition", "Affichage", "Outils", "Données", "Standards", "Éléments", "CRM",
          "Certificats", "Aide"},
         {"File", "Edit", "View", "Tools", "Data", "Standards", "Elements", "CRM", "Certificates",
          "Help"}},
        {"brenwick",
         {"Fichier", "Orvane", "Édition", "Affichage", "Outils", "Plugins", "Données", "Standards",
          "Éléments", "CRM", "Protection", "Certificats", "Aide"},
         {"File", "Orvane", "Edit", "View", "Tools", "Plugins", "Data", "Standards", "Elements",
          "CRM", "Protection", "Certificates", "Help"}},
    };
    std::vector<EditionBar> all = cases;
    // These three editions share one list of twelve: the full bar without Orvane, Analyse and
    // Plugins.
    for (const std::string id : {"cavrel", "dovanne", "elvarin"}) {
        all.push_back({id,
                       {"Fichier", "Édition", "Affichage", "Outils", "Données", "Standards",
                        "Éléments", "CRM", "Utilisateur", "Protection", "Certificats", "Aide"},
                       {"File", "Edit", "View", "Tools", "Data", "Standards", "Elements", "CRM",
                        "User", "Protection", "Certificates", "Help"}});
    }
    for (const auto& c : all) {
        EXPECT_EQ(titles(build_menu("fr", c.edition)), c.french) << c.edition;
        EXPECT_EQ(titles(build_menu("en", c.edition)), c.english) << c.edition;
    }
    EXPECT_EQ(titles(build_menu("fr", "zaltor_essential")).size(), 10u);
    EXPECT_EQ(titles(build_menu("en", "brenwick")).size(), 13u);
    EXPECT_EQ(titles(build_menu("en", "cavrel")).size(), 12u);
}

TEST(MenuCatalogue, AShownMenuIsTheSameWhateverTheEdition) {
    const MenuBar full = build_menu("en", "zaltor");
    for (const std::string id : {"zaltor_essential", "brenwick", "cavrel"}) {
        for (const auto& menu : build_menu("en", id)) {
            // Menus are paired by title and not by position, because a menu moves left when an
            // edition hides one before it.
            const auto it = std::find_if(full.begin(), full.end(),
                                         [&](const auto& m) { return m.title == menu.title; });
            ASSERT_NE(it, full.end()) << menu.title;
            EXPECT_EQ(command_ids({menu}), command_ids({*it})) << id << " " << menu.title;
            // command_ids skips separators and standard edit entries, so the entry count is what
            // notices one of those going missing.
            EXPECT_EQ(menu.entries.size(), it->entries.size()) << id << " " << menu.title;
        }
    }
}

TEST(MenuCatalogue, FeatureTableByEdition) {
    using V = std::vector<std::string_view>;
    // Vectors are compared element by element, so the order of the features is part of the
    // expectation.
    const V all = {"orvane_basic",      "simulation_3d_basic", "multi_user",
                   "aes_db_encryption", "zalt_signing",        "zalt_verify"};
    EXPECT_EQ(zaltor::edition_features("zaltor"), all);
    EXPECT_EQ(zaltor::edition_features("unlisted"), all);
    EXPECT_EQ(zaltor::edition_features("zaltor_essential"), (V{"zalt_signing", "zalt_verify"}));
    // The features match the bars expected above: without multi_user there is no Utilisateur menu,
    // and without simulation_3d_basic no Analyse menu.
    EXPECT_EQ(zaltor::edition_features("brenwick"),
              (V{"orvane_basic", "aes_db_encryption", "zalt_signing", "zalt_verify"}));
    EXPECT_EQ(zaltor::edition_features("elvarin"),
              (V{"multi_user", "aes_db_encryption", "zalt_signing", "zalt_verify"}));
    // The default edition `zaltor` has everything; the free edition lacks multi-user.
    EXPECT_TRUE(zaltor::edition_has_feature("zaltor", "multi_user"));
    EXPECT_FALSE(zaltor::edition_has_feature("zaltor", "no_such_feature"));
    EXPECT_FALSE(zaltor::edition_has_feature("zaltor_essential", "multi_user"));
}

// A few entries whose exact text or shape is easy to get wrong.
TEST(MenuCatalogue, EntriesAreStoredExactly) {
    const MenuBar fr = build_menu("fr", "zaltor");
    const MenuBar en = build_menu("en", "zaltor");
    EXPECT_EQ(label_of(fr, "duplicate_tab"), "Dupliquer l'onglet actif");
    EXPECT_EQ(label_of(fr, "about"), "À propos d'Zaltor");
    EXPECT_EQ(label_of(en, "about"), "About Zaltor");
    EXPECT_EQ(label_of(fr, "import_csv"), "Depuis CSV");  // label key differs from the id
    EXPECT_EQ(label_of(en, "orvane"), "Zaltor Orvane");
    EXPECT_EQ(label_of(en, "save_as"), "Save as...");
    // Two ids share this English text but not the French one checked next, so a label can be found
    // by id but not an id by label.
    EXPECT_EQ(label_of(en, "save_workflow_as"), "Save as...");
    EXPECT_EQ(label_of(fr, "save_workflow_as"), "Sauvegarder sous...");
    EXPECT_EQ(label_of(fr, "zalt_v13_credits"), "Crédits ZALT v1.3 & origine...");

    // Fichier: the nested import menu sits after the third separator.
    const auto& file = fr[0].entries;
    // The size is asserted before the fixed positions are read; a shorter menu ends the test here
    // instead of indexing past its end.
    ASSERT_EQ(file.size(), 14u);
    EXPECT_EQ(file[8].kind, Kind::separator);
    EXPECT_EQ(file[9].kind, Kind::submenu);
    EXPECT_EQ(file[9].label, "Importer données");
    // command_ids takes a whole bar, so the submenu's entries are wrapped in a single menu without
    // a title.
    EXPECT_EQ(command_ids({{"", file[9].entries}}),
              (std::vector<std::string>{"import_csv", "import_excel", "import_instrument",
                                        "import_database"}));
    EXPECT_EQ(file.back().id, "quit");

    // Edit: undo, redo, separator, the four standard commands, separator, preferences.
    const auto& edit = en[2].entries;
    ASSERT_EQ(edit.size(), 9u);
    using zaltor::shell::StandardEdit;
    const StandardEdit expected[] = {StandardEdit::cut, StandardEdit::copy, StandardEdit::paste,
                                     StandardEdit::select_all};
    // The four standard commands fill positions 3 to 6, between the separators at 2 and 7. They
    // are told apart by `edit`, as they are not commands looked up by id.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(edit[3 + i].kind, Kind::standard_edit);
        EXPECT_EQ(edit[3 + i].edit, expected[i]);
    }
    EXPECT_EQ(edit[2].kind, Kind::separator);
    EXPECT_EQ(edit[7].kind, Kind::separator);
    EXPECT_EQ(edit[8].id, "preferences");

    // The workflow templates menu holds a separator of its own.
    const auto& templates = fr[1].entries[3];
    // The kind and size must hold before entry 3 is read, since an entry that is no submenu may
    // have no children.
    ASSERT_EQ(templates.kind, Kind::submenu);
    EXPECT_EQ(templates.label, "Templates de workflow");
    ASSERT_EQ(templates.entries.size(), 5u);
    EXPECT_EQ(templates.entries[3].kind, Kind::separator);
}

}  // namespace
