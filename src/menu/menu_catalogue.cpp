// The native menu's structure. A command item's label key is its id unless given second.
// Menus with features are shown only when the edition has one of them.
#include "menu/menu_catalogue.h"

#include "menu/edition_features.h"

namespace zaltor::menu {
namespace {

using shell::StandardEdit;
using Kind = shell::MenuEntry::Kind;

// The values are matched by position to kind, id, label_key, edit and entries, so the id is passed
// twice to serve as its own label key. The entry keeps views and not copies: the characters must
// outlive the catalogue, which string literals do and a temporary std::string would not.
CatalogueEntry item(std::string_view id) {
    return {Kind::command, id, id, {}, {}};
}
// For items whose text is filed under another key than their id. With item("export",
// "export_results") the built command carries the id "export", while its label is looked up under
// "export_results". Changing the second argument therefore affects only the text, and changing the
// first affects the id that the command reports.
CatalogueEntry item(std::string_view id, std::string_view label_key) {
    return {Kind::command, id, label_key, {}, {}};
}
// Only the kind matters: build_entries makes the separator without reading an id or an edit
// command, and drops the label it looked up with the empty key.
CatalogueEntry separator() {
    return {Kind::separator, {}, {}, {}, {}};
}
// The id and label key stay empty because build_entries hands on nothing but the edit value. The
// text of such an item therefore does not come from the label catalogue, unlike "undo" and "redo",
// which are ordinary commands with their own ids.
CatalogueEntry standard(StandardEdit edit) {
    return {Kind::standard_edit, {}, {}, edit, {}};
}
// The title key goes into the label_key slot, since that is where build_entries looks for the text
// of a submenu; the id stays empty because a submenu does not pass one on. The entries are taken
// by value and moved into place, which saves a second deep copy of the list. They may themselves
// contain separators or further nested menus.
CatalogueEntry nested(std::string_view title_key, std::vector<CatalogueEntry> entries) {
    return {Kind::submenu, {}, title_key, {}, std::move(entries)};
}

// The order of the rows is the order of the bar, and the order of the entries is the order within
// each menu. The second value of a row lists features of which one is enough: "menu_zalt_certs"
// appears with either signing or verification. Features apply to a whole menu, as an entry has no
// field for them, so an item that depends on a feature must sit in a menu that names it. A feature
// name that edition_features does not know would hide its menu for every edition, unless the row
// also names a known one.
std::vector<CatalogueMenu> make_catalogue() {
    // clang-format off
    return {
        // title key, shown with, entries
        {"menu_file", {}, {
            item("new_project"),
            item("open"),
            item("manage_projects"),
            separator(),
            item("close_project"),
            separator(),
            item("save"),
            item("save_as"),
            separator(),
            nested("import_data", {
                item("import_csv", "from_csv"),
                item("import_excel", "from_excel"),
                item("import_instrument", "from_instrument"),
                item("import_database", "from_database"),
            }),
            item("export", "export_results"),
            item("export_project"),
            separator(),
            item("quit"),
        }},
        {"menu_orvane", {kFeatureOrvaneBasic}, {
            item("orvane", "zaltor_orvane"),
            separator(),
            item("new_workflow"),
            nested("workflow_templates", {
                item("template_standard"),
                item("template_geographic"),
                item("template_purification"),
                separator(),
                item("template_custom"),
            }),
            separator(),
            item("save_workflow"),
            item("save_workflow_as"),
            item("save_project"),
            separator(),
            item("load_workflow"),
            item("load_project"),
            item("duplicate_tab"),
            item("import_zaltor"),
            separator(),
            item("run_workflow"),
            item("validate_workflow"),
            separator(),
            item("export_workflow_image"),
            item("share_workflow"),
            item("workflow_history"),
            separator(),
            item("exit_orvane"),
        }},
        {"menu_edit", {}, {
            item("undo"),
            item("redo"),
            separator(),
            standard(StandardEdit::cut),
            standard(StandardEdit::copy),
            standard(StandardEdit::paste),
            standard(StandardEdit::select_all),
            separator(),
            item("preferences"),
        }},
        {"menu_view", {}, {
            item("zoom_in"),
            item("zoom_out"),
            item("zoom_reset"),
            separator(),
            item("fullscreen"),
            separator(),
            item("toggle_theme"),
        }},
        {"menu_analysis", {kFeatureSimulation3dBasic}, {
            item("quick_analysis"),
            item("recent_analyses"),
            separator(),
            item("compare_samples"),
            item("batch_analysis"),
            separator(),
            item("search_samples"),
            item("advanced_filters"),
        }},
        {"menu_tools", {}, {
            item("isotope_calculator"),
            item("unit_converter"),
            separator(),
            item("data_validation"),
            item("python_console"),
        }},
        {"menu_plugins", {kFeatureOrvaneBasic}, {
            item("plugins_manager"),
            item("browse_plugins"),
            separator(),
            item("my_plugins"),
            item("install_plugin"),
            separator(),
            item("plugin_settings"),
            item("check_plugin_updates"),
            separator(),
            item("create_plugin"),
            item("plugin_documentation"),
        }},
        {"menu_data", {}, {
            item("add_sample_manual"),
            item("manage_samples"),
            item("import_batch_samples"),
            item("download_csv_template"),
            item("export_selection"),
            separator(),
            item("manage_geochem"),
            item("molecule_catalogue"),
            separator(),
            item("normalize_data"),
            item("view_archives"),
            item("clean_database"),
            item("backup_database"),
            item("restore_database"),
            separator(),
            item("verify_reference_databases"),
            item("import_reference_database"),
        }},
        {"menu_standards", {}, {
            item("standards"),
            item("add_standard"),
            separator(),
            item("normalization"),
            item("auto_normalize"),
        }},
        {"menu_elements", {}, {
            item("elements"),
            separator(),
            item("add_element"),
        }},
        {"menu_crm", {}, {
            item("crm"),
            separator(),
            item("add_crm"),
            item("import_georem_crm"),
            item("stats_crm"),
            item("compare_crm"),
            separator(),
            item("import_export_crm"),
        }},
        {"menu_user", {kFeatureMultiUser}, {
            item("my_profile"),
            item("security"),
            item("preferences_user"),
            separator(),
            item("user_management"),
            item("logs_audit"),
            item("system_config"),
            separator(),
            item("lock_session"),
            item("logout"),
        }},
        {"menu_protection", {kFeatureAesDbEncryption}, {
            item("activate_protection"),
            separator(),
            item("protection_status"),
            item("setting_protection"),
            item("regenerate_recovery"),
            separator(),
            item("audit_logs"),
            item("code_protection"),
        }},
        {"menu_zalt_certs", {kFeatureZaltSigning, kFeatureZaltVerify}, {
            item("zalt_verify_file"),
            item("zalt_pki_status"),
            separator(),
            item("zalt_export_zalt"),
            item("zalt_import_zalt"),
            separator(),
            item("zalt_sign_file"),
            separator(),
            item("zalt_my_cert"),
            item("zalt_request_cert"),
            item("zalt_renew_cert"),
            separator(),
            item("zalt_keyring_manage"),
            item("zalt_export_encrypted"),
            separator(),
            item("zalt_v13_credits"),
        }},
        {"menu_help", {}, {
            item("documentation"),
            item("tutorials"),
            item("keyboard_shortcuts"),
            separator(),
            item("check_updates"),
            item("changelog"),
            separator(),
            item("report_bug"),
            item("contact_support"),
            separator(),
            item("training_videos"),
            item("community_forum"),
            separator(),
            item("about"),
            item("license"),
        }},
    };
    // clang-format on
}

}  // namespace

// Hands out a reference to one shared, read-only catalogue, so calling it repeatedly costs no
// copy. The reference stays valid until the program's static objects are destroyed.
const std::vector<CatalogueMenu>& menu_catalogue() {
    // Built on the first call and kept afterwards. The language guarantees that a local static is
    // initialised once even when several threads arrive together, and building it on demand avoids
    // depending on the order in which globals of different source files are set up.
    static const std::vector<CatalogueMenu> catalogue = make_catalogue();
    return catalogue;
}

}  // namespace zaltor::menu
