// What each command of the native menu does, in menu order: the French log text written as
// "Menu: <text>", and the action run in the main window.
#include "menu/menu_dispatch_table.h"

#include <algorithm>

namespace zaltor::menu {
namespace {

using Form = MenuAction::Form;

// The text is "object.method" without a leading "window.", because action_script adds that prefix
// and cuts at the first dot to find the object to test. handler("menuHandlers.undo") therefore
// ends up as a guarded call of window.menuHandlers.undo(). The builders are constexpr so that
// kRows can be a compile-time table, and they keep a view of the text rather than a copy, so the
// argument has to outlive the table, as a string literal does.
constexpr MenuAction handler(std::string_view object_method) {
    return {Form::handler, object_method};
}
// The text is the bare method name, since action_script supplies window.userMenuHandlers itself.
// Writing "userMenuHandlers.logout" here instead of "logout" would repeat the object in the
// generated path, and the guard would then test a different member.
constexpr MenuAction user_handler(std::string_view method) {
    return {Form::user_handler, method};
}
// The text reaches the window exactly as written, so any guard or fallback has to be part of it.
// Rows use this form when one existence test is not enough: they read a flag, choose between two
// targets or navigate to another page.
constexpr MenuAction script(std::string_view text) {
    return {Form::script, text};
}
// Carries no text because on_menu_choice recognises the form itself and stops the backend and
// exits before it asks for a script.
constexpr MenuAction quit() {
    return {Form::quit, {}};
}

// clang-format off
constexpr std::string_view kNewProjectScript =
    "if (window.projectMenu) window.projectMenu.showNewProjectModal(); else if (window.menuHandlers) window.menuHandlers.newProject();";
// Needs both the projectMenu object and a truthy hasProject. If either is missing, control passes
// to menuHandlers.closeProject, and if that object is absent too, nothing runs. closeProject on
// projectMenu has to return a promise: init is chained with .then so that it runs after the
// closing has completed, not while it is still under way, and it is skipped if the promise
// rejects.
constexpr std::string_view kCloseProjectScript =
    "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.closeProject().then(() => window.projectMenu.init()); else if (window.menuHandlers) window.menuHandlers.closeProject();";
// Without an open project the user gets a warning instead of silence. showNotification is written
// without "window.", so it is looked up as a global of the page, and it belongs to the names the
// front end has to provide along with projectMenu.hasProject and projectMenu.exportProject.
constexpr std::string_view kExportProjectScript =
    "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.exportProject(); else showNotification('Aucun projet actif', 'warning');";
// Assigning location.href loads another page in the same window, so the script state of the
// current page is gone afterwards. The path is relative to the origin of the page being shown, and
// no front-end object is needed.
constexpr std::string_view kOrvaneScript =
    "window.location.href = '/advanced_analysis'";
// Counterpart of kOrvaneScript: it leads back to the root page. This leaves the page but not the
// application, unlike the row with the quit form.
constexpr std::string_view kExitOrvaneScript =
    "window.location.href = '/'";
// The typeof test also rules out a value that exists but cannot be called, and it does not throw
// when the name is undefined. There is no page to fall back to here, so a missing function leaves
// a trace in the browser console. The preferences_user row is a separate command that goes through
// userMenuHandlers.showPreferences.
constexpr std::string_view kPreferencesScript =
    "if (typeof window.showPreferencesModal === 'function') { window.showPreferencesModal(); } else { console.error('showPreferencesModal not found'); }";
// Prefers the dialog when the current page defines it and otherwise opens the /standardization
// page, so the command has an effect on pages that do not load the dialog's script.
constexpr std::string_view kNormalizationScript =
    "if (typeof window.showQuickNormalizationModal === 'function') { window.showQuickNormalizationModal(); } else { window.location.href = '/standardization'; }";
// Shares its fallback page with kNormalizationScript, so a change of that route has to be made in
// both scripts.
constexpr std::string_view kAutoNormalizeScript =
    "if (typeof window.showAutoNormalizationSettings === 'function') { window.showAutoNormalizationSettings(); } else { window.location.href = '/standardization'; }";

// Ids must stay unique, because find_dispatch_row returns the first match and a second row with
// the same id would be unreachable. The method name cannot be derived from the id: "license" calls
// usageLicense and "zalt_export_zalt" calls zaltExport, so both are spelled out. Most handler rows
// use menuHandlers, but some name dataMenuHandlers, standardsMenuHandlers or
// protectionMenuHandlers. The log text is independent of the label shown in the menu: "save" is
// logged as "Sauvegarder" while its French label is "Enregistrer". Renaming a method or object
// here also changes what the front end must define.
constexpr DispatchRow kRows[] = {
    // id, log text, action
    {"new_project", "Nouveau projet", script(kNewProjectScript)},
    {"open", "Ouvrir", handler("menuHandlers.open")},
    {"manage_projects", "Gérer les projets", handler("menuHandlers.manageProjects")},
    {"close_project", "Fermer projet", script(kCloseProjectScript)},
    {"save", "Sauvegarder", handler("menuHandlers.save")},
    {"save_as", "Sauvegarder sous", handler("menuHandlers.saveAs")},
    {"import_csv", "Import CSV", handler("menuHandlers.importCSV")},
    {"import_excel", "Import Excel", handler("menuHandlers.importExcel")},
    {"import_instrument", "Import instrument", handler("menuHandlers.importInstrument")},
    {"import_database", "Import base de données", handler("menuHandlers.importDatabase")},
    {"export", "Exporter résultats", handler("menuHandlers.export")},
    {"export_project", "Exporter projet (.zpx)", script(kExportProjectScript)},
    {"quit", "Quitter", quit()},
    {"orvane", "Zaltor Orvane", script(kOrvaneScript)},
    {"new_workflow", "Nouveau workflow", handler("menuHandlers.newWorkflow")},
    {"template_standard", "Template - Analyse standard", handler("menuHandlers.templateStandard")},
    {"template_geographic", "Template - Traçabilité géographique", handler("menuHandlers.templateGeographic")},
    {"template_purification", "Template - Purification", handler("menuHandlers.templatePurification")},
    {"template_custom", "Template - Personnalisé", handler("menuHandlers.templateCustom")},
    {"save_workflow", "Sauvegarder workflow", handler("menuHandlers.saveWorkflow")},
    {"save_workflow_as", "Sauvegarder workflow sous", handler("menuHandlers.saveWorkflowAs")},
    {"save_project", "Sauvegarder projet", handler("menuHandlers.saveProject")},
    {"load_workflow", "Charger workflow", handler("menuHandlers.loadWorkflow")},
    {"load_project", "Charger projet", handler("menuHandlers.loadProject")},
    {"duplicate_tab", "Dupliquer onglet", handler("menuHandlers.duplicateTab")},
    {"import_zaltor", "Importer .zaltor", handler("menuHandlers.importZaltor")},
    {"run_workflow", "Exécuter workflow", handler("menuHandlers.runWorkflow")},
    {"validate_workflow", "Valider workflow", handler("menuHandlers.validateWorkflow")},
    {"export_workflow_image", "Exporter workflow en image", handler("menuHandlers.exportWorkflowImage")},
    {"share_workflow", "Partager workflow", handler("menuHandlers.shareWorkflow")},
    {"workflow_history", "Historique workflow", handler("menuHandlers.workflowHistory")},
    {"exit_orvane", "Quitter Orvane", script(kExitOrvaneScript)},
    {"undo", "Annuler", handler("menuHandlers.undo")},
    {"redo", "Rétablir", handler("menuHandlers.redo")},
    {"preferences", "Préférences", script(kPreferencesScript)},
    {"zoom_in", "Zoom avant", handler("menuHandlers.zoomIn")},
    {"zoom_out", "Zoom arrière", handler("menuHandlers.zoomOut")},
    {"zoom_reset", "Zoom par défaut", handler("menuHandlers.zoomReset")},
    {"fullscreen", "Plein écran", handler("menuHandlers.fullscreen")},
    {"toggle_theme", "Toggle theme", handler("menuHandlers.toggleTheme")},
    {"quick_analysis", "Analyse rapide", handler("menuHandlers.quickAnalysis")},
    {"recent_analyses", "Analyses récentes", handler("menuHandlers.recentAnalyses")},
    {"compare_samples", "Comparer échantillons", handler("menuHandlers.compareSamples")},
    {"batch_analysis", "Analyse par lot", handler("menuHandlers.batchAnalysis")},
    {"search_samples", "Recherche échantillons", handler("menuHandlers.searchSamples")},
    {"advanced_filters", "Filtres avancés", handler("menuHandlers.advancedFilters")},
    {"isotope_calculator", "Calculatrice isotopique", handler("menuHandlers.isotopeCalculator")},
    {"unit_converter", "Convertisseur unités", handler("menuHandlers.unitConverter")},
    {"data_validation", "Validation données", handler("menuHandlers.dataValidation")},
    {"python_console", "Console Python", handler("menuHandlers.pythonConsole")},
    {"plugins_manager", "Gestionnaire de plugins", handler("menuHandlers.pluginsManager")},
    {"browse_plugins", "Parcourir bibliothèque plugins", handler("menuHandlers.browsePlugins")},
    {"my_plugins", "Mes plugins installés", handler("menuHandlers.myPlugins")},
    {"install_plugin", "Installer un plugin", handler("menuHandlers.installPlugin")},
    {"plugin_settings", "Paramètres des plugins", handler("menuHandlers.pluginSettings")},
    {"check_plugin_updates", "Vérifier mises à jour plugins", handler("menuHandlers.checkPluginUpdates")},
    {"create_plugin", "Créer un plugin", handler("menuHandlers.createPlugin")},
    {"plugin_documentation", "Documentation développeurs plugins", handler("menuHandlers.pluginDocumentation")},
    {"add_sample_manual", "Ajouter échantillon", handler("menuHandlers.addSampleManual")},
    {"manage_samples", "Gérer échantillons", handler("menuHandlers.manageSamples")},
    {"import_batch_samples", "Import batch échantillons", handler("menuHandlers.importBatchSamples")},
    {"download_csv_template", "Télécharger modèle CSV", handler("dataMenuHandlers.downloadCSVTemplate")},
    {"export_selection", "Export sélection", handler("menuHandlers.exportSelection")},
    {"manage_geochem", "Concentrations élémentaires", handler("menuHandlers.manageGeochem")},
    {"molecule_catalogue", "Catalogue molécules", handler("menuHandlers.moleculeCatalogue")},
    {"normalize_data", "Normaliser données", handler("menuHandlers.normalizeData")},
    {"view_archives", "Voir archives", handler("menuHandlers.viewArchives")},
    {"clean_database", "Nettoyer BDD", handler("menuHandlers.cleanDatabase")},
    {"backup_database", "Backup BDD", handler("menuHandlers.backupDatabase")},
    {"restore_database", "Restore BDD", handler("menuHandlers.restoreDatabase")},
    {"verify_reference_databases", "Vérifier bases de référence (en ligne)", handler("menuHandlers.verifyReferenceDatabases")},
    {"import_reference_database", "Importer une base de référence", handler("menuHandlers.importReferenceDatabase")},
    {"standards", "Standards isotopiques", handler("standardsMenuHandlers.openStandardsManager")},
    {"add_standard", "Ajouter standard", handler("standardsMenuHandlers.addStandard")},
    {"normalization", "Standardisation", script(kNormalizationScript)},
    {"auto_normalize", "Standardisation automatique", script(kAutoNormalizeScript)},
    {"elements", "Gérer les éléments", handler("menuHandlers.elements")},
    {"add_element", "Ajouter un élément", handler("menuHandlers.addElement")},
    {"crm", "Liste CRM", handler("menuHandlers.crm")},
    {"add_crm", "Ajouter CRM", handler("menuHandlers.addCrm")},
    {"import_georem_crm", "Import Georem", handler("menuHandlers.importGeoremCrm")},
    {"stats_crm", "Statistiques CRM", handler("menuHandlers.statsCrm")},
    {"compare_crm", "Comparaison CRM", handler("menuHandlers.compareCrm")},
    {"import_export_crm", "Import/Export CRM", handler("menuHandlers.importExportCrm")},
    {"my_profile", "Mon Profil", user_handler("showProfile")},
    {"security", "Sécurité", user_handler("showSecurity")},
    {"preferences_user", "Préférences utilisateur", user_handler("showPreferences")},
    {"user_management", "Gestion utilisateurs", user_handler("showUserManagement")},
    {"logs_audit", "Logs & Audit", user_handler("showLogsAudit")},
    {"system_config", "Configuration système", user_handler("showSystemConfig")},
    {"lock_session", "Verrouiller session", user_handler("lockSession")},
    {"logout", "Déconnexion", user_handler("logout")},
    {"activate_protection", "Activer protection", handler("menuHandlers.activateProtection")},
    {"protection_status", "Vérifier protection", handler("menuHandlers.protectionStatus")},
    {"setting_protection", "Paramètres protection", handler("menuHandlers.settingProtection")},
    {"regenerate_recovery", "Régénérer la clé de récupération", handler("menuHandlers.regenerateRecovery")},
    {"audit_logs", "Audit & Logs", handler("protectionMenuHandlers.showAuditLogs")},
    {"code_protection", "Code & Propriété Intellectuelle", handler("protectionMenuHandlers.showCodeProtection")},
    {"zalt_verify_file", "Vérifier fichier .zalt", handler("menuHandlers.zaltVerifyFile")},
    {"zalt_pki_status", "Statut PKI Zaltor", handler("menuHandlers.zaltPkiStatus")},
    {"zalt_export_zalt", "Export .zalt", handler("menuHandlers.zaltExport")},
    {"zalt_import_zalt", "Import .zalt", handler("menuHandlers.zaltImport")},
    {"zalt_sign_file", "Signer fichier .zalt", handler("menuHandlers.zaltSignFile")},
    {"zalt_my_cert", "Mon certificat laboratoire", handler("menuHandlers.zaltMyCert")},
    {"zalt_request_cert", "Demander certificat", handler("menuHandlers.zaltRequestCert")},
    {"zalt_renew_cert", "Renouveler certificat", handler("menuHandlers.zaltRenewCert")},
    {"zalt_keyring_manage", "Carnet de clés ZALT", handler("menuHandlers.zaltKeyringManage")},
    {"zalt_export_encrypted", "Export chiffré ZALT", handler("menuHandlers.zaltExportEncrypted")},
    {"zalt_v13_credits", "Credits ZALT v1.3", handler("menuHandlers.zaltV13Credits")},
    {"documentation", "Documentation", handler("menuHandlers.documentation")},
    {"tutorials", "Tutoriels", handler("menuHandlers.tutorials")},
    {"keyboard_shortcuts", "Raccourcis clavier", handler("menuHandlers.keyboardShortcuts")},
    {"check_updates", "Vérifier mises à jour", handler("menuHandlers.checkUpdates")},
    {"changelog", "Changelog", handler("menuHandlers.changelog")},
    {"report_bug", "Signaler bug", handler("menuHandlers.reportBug")},
    {"contact_support", "Contacter support", handler("menuHandlers.contactSupport")},
    {"training_videos", "Vidéos formation", handler("menuHandlers.trainingVideos")},
    {"community_forum", "Forum communauté", handler("menuHandlers.communityForum")},
    {"about", "À propos", handler("menuHandlers.about")},
    {"license", "Licence d'utilisation", handler("menuHandlers.usageLicense")},
};
// clang-format on

}  // namespace

// Gives access to the rows in table order, for code that has to walk through them, such as a
// caller that passes them to menu_contract. The span refers to static storage, so it stays valid
// for the life of the program and nothing has to be freed.
std::span<const DispatchRow> dispatch_rows() {
    // The span takes its length from the array type, so adding or removing a row needs no separate
    // count to be updated.
    return kRows;
}

// Scans the rows from the top and compares complete ids, so "preferences" does not match the
// "preferences_user" row. A linear search is enough for one lookup per menu choice, and it leaves
// the table free to follow menu order instead of being sorted. The result points into kRows, so
// callers may keep it but must not delete it.
const DispatchRow* find_dispatch_row(std::string_view id) {
    const auto* it = std::find_if(std::begin(kRows), std::end(kRows),
                                  [id](const DispatchRow& row) { return row.id == id; });
    // The end pointer lies one past the last row and must not be dereferenced, so it is turned
    // into nullptr, which on_menu_choice tests before it reads the log text.
    return it == std::end(kRows) ? nullptr : it;
}

// Turns a row's action into JavaScript source. The text is pasted in without escaping, so for the
// two handler forms it has to be a valid member path. The result is an owning string, independent
// of the action it was built from.
std::string action_script(const MenuAction& action) {
    // Copied into a std::string because the pieces below are joined with its operator+, and substr
    // then yields a string as well.
    std::string text(action.text);
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a new Form value that has no branch here.
    switch (action.form) {
        // The braces give the local object its own scope; without them the later case labels would
        // jump past its initialisation, which does not compile. For "menuHandlers.open" the dot is
        // at index 12, so object is "menuHandlers" and the script reads: if (window.menuHandlers)
        // window.menuHandlers.open(). Just the object is tested, so the method named in the row
        // has to exist on it. On a page without the object the command does nothing.
        case Form::handler: {
            const std::string object = text.substr(0, text.find('.'));
            return "if (window." + object + ") window." + text + "()";
        }
        // Tests the method as well as the object: with ?. a missing userMenuHandlers gives
        // undefined instead of throwing, so the condition is false and nothing is called. For
        // "lockSession" the result is: if (window.userMenuHandlers?.lockSession)
        // window.userMenuHandlers.lockSession();
        case Form::user_handler:
            return "if (window.userMenuHandlers?." + text + ") window.userMenuHandlers." + text +
                   "();";
        case Form::script:
            return text;
        // Quitting is done natively in on_menu_choice, not by the page, so there is no script to
        // build. The case is listed to keep the switch complete.
        case Form::quit:
            break;
    }
    // Reached through the quit case, and it also gives the function a return value after the
    // switch.
    return {};
}

}  // namespace zaltor::menu
