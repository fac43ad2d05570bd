// The menu's labels in both languages. Menu titles come first in each group, followed by the
// labels of that menu's items and nested menus. Texts are shown exactly as written here: "..."
// is three full stops and apostrophes are plain ASCII.
#include "menu/menu_label_table.h"

namespace zaltor::menu {
namespace {

// clang-format off
constexpr LabelRow kLabels[] = {
    // key, French, English
    // menu_file
    {"menu_file", "Fichier", "File"},
    {"new_project", "Nouveau projet", "New project"},
    {"open", "Ouvrir...", "Open..."},
    {"manage_projects", "Gérer les projets...", "Manage projects..."},
    {"close_project", "Fermer le projet", "Close project"},
    {"save", "Enregistrer", "Save"},
    {"save_as", "Enregistrer sous...", "Save as..."},
    {"import_data", "Importer données", "Import data"},
    {"from_csv", "Depuis CSV", "From CSV"},
    {"from_excel", "Depuis Excel", "From Excel"},
    {"from_instrument", "Depuis instrument", "From instrument"},
    {"from_database", "Depuis base de données", "From database"},
    {"export_results", "Exporter résultats...", "Export results..."},
    {"export_project", "Exporter projet (.zpx)...", "Export project (.zpx)..."},
    {"quit", "Quitter", "Quit"},
    // menu_orvane
    {"menu_orvane", "Orvane", "Orvane"},
    {"zaltor_orvane", "Zaltor Orvane", "Zaltor Orvane"},
    {"new_workflow", "Nouveau workflow", "New workflow"},
    {"workflow_templates", "Templates de workflow", "Workflow templates"},
    {"template_standard", "Analyse isotopique standard", "Standard isotopic analysis"},
    {"template_geographic", "Traçabilité géographique", "Geographic traceability"},
    {"template_purification", "Purification avancée", "Advanced purification"},
    {"template_custom", "Workflow personnalisé...", "Custom workflow..."},
    {"save_workflow", "Sauvegarder le workflow", "Save workflow"},
    {"save_workflow_as", "Sauvegarder sous...", "Save as..."},
    {"save_project", "Sauvegarder le projet...", "Save project..."},
    {"load_workflow", "Charger un workflow", "Load workflow"},
    {"load_project", "Charger un projet...", "Load project..."},
    {"duplicate_tab", "Dupliquer l'onglet actif", "Duplicate active tab"},
    {"import_zaltor", "Importer (.zaltor)...", "Import (.zaltor)..."},
    {"run_workflow", "Exécuter workflow", "Run workflow"},
    {"validate_workflow", "Valider workflow", "Validate workflow"},
    {"export_workflow_image", "Exporter en image", "Export as image"},
    {"share_workflow", "Partager workflow", "Share workflow"},
    {"workflow_history", "Historique modifications", "Modification history"},
    {"exit_orvane", "Quitter Orvane", "Exit Orvane"},
    // menu_edit
    {"menu_edit", "Édition", "Edit"},
    {"undo", "Annuler", "Undo"},
    {"redo", "Rétablir", "Redo"},
    {"preferences", "Préférences...", "Preferences..."},
    // menu_view
    {"menu_view", "Affichage", "View"},
    {"zoom_in", "Zoom avant", "Zoom in"},
    {"zoom_out", "Zoom arrière", "Zoom out"},
    {"zoom_reset", "Zoom par défaut", "Default zoom"},
    {"fullscreen", "Plein écran", "Fullscreen"},
    {"toggle_theme", "Mode sombre / clair", "Dark / Light mode"},
    // menu_analysis
    {"menu_analysis", "Analyse", "Analysis"},
    {"quick_analysis", "Nouvelle analyse rapide", "New quick analysis"},
    {"recent_analyses", "Analyses récentes", "Recent analyses"},
    {"compare_samples", "Comparer échantillons", "Compare samples"},
    {"batch_analysis", "Analyse par lot", "Batch analysis"},
    {"search_samples", "Recherche d'échantillons", "Search samples"},
    {"advanced_filters", "Filtres avancés", "Advanced filters"},
    // menu_tools
    {"menu_tools", "Outils", "Tools"},
    {"isotope_calculator", "Calculatrice isotopique", "Isotope calculator"},
    {"unit_converter", "Convertisseur d'unités", "Unit converter"},
    {"data_validation", "Validation des données", "Data validation"},
    {"python_console", "Console Python", "Python console"},
    // menu_plugins
    {"menu_plugins", "Plugins", "Plugins"},
    {"plugins_manager", "Gestionnaire de plugins", "Plugins manager"},
    {"browse_plugins", "Parcourir la bibliothèque", "Browse library"},
    {"my_plugins", "Mes plugins installés", "My installed plugins"},
    {"install_plugin", "Installer un plugin...", "Install plugin..."},
    {"plugin_settings", "Paramètres des plugins", "Plugin settings"},
    {"check_plugin_updates", "Vérifier mises à jour", "Check updates"},
    {"create_plugin", "Créer un plugin...", "Create plugin..."},
    {"plugin_documentation", "Documentation développeurs", "Developer documentation"},
    // menu_data
    {"menu_data", "Données", "Data"},
    {"add_sample_manual", "Ajouter échantillon", "Add sample"},
    {"manage_samples", "Gérer échantillons", "Manage samples"},
    {"import_batch_samples", "Importer échantillons en lot", "Import batch samples"},
    {"download_csv_template", "Télécharger modèle CSV", "Download CSV template"},
    {"export_selection", "Exporter sélection", "Export selection"},
    {"manage_geochem", "Concentrations élémentaires...", "Elemental concentrations..."},
    {"molecule_catalogue", "Catalogue molécules...", "Molecule catalogue..."},
    {"normalize_data", "Normaliser données", "Normalize data"},
    {"view_archives", "Voir les archives", "View archives"},
    {"clean_database", "Nettoyer base de données", "Clean database"},
    {"backup_database", "Sauvegarder base locale", "Backup local database"},
    {"restore_database", "Restaurer sauvegarde", "Restore backup"},
    {"verify_reference_databases", "Vérifier les bases de référence (en ligne)", "Verify reference databases (online)"},
    {"import_reference_database", "Importer une base de référence...", "Import a reference database..."},
    // menu_standards
    {"menu_standards", "Standards", "Standards"},
    {"standards", "Standards isotopiques", "Isotopic standards"},
    {"add_standard", "Ajouter standard", "Add standard"},
    {"normalization", "Standardisation...", "Standardization..."},
    {"auto_normalize", "Automatiser standardisation...", "Automate standardization..."},
    // menu_elements
    {"menu_elements", "Éléments", "Elements"},
    {"elements", "Gérer les éléments", "Manage elements"},
    {"add_element", "Ajouter un élément...", "Add element..."},
    // menu_crm
    {"menu_crm", "CRM", "CRM"},
    {"crm", "Liste CRM", "CRM list"},
    {"add_crm", "Ajouter CRM", "Add CRM"},
    {"import_georem_crm", "Import Georem", "Import Georem"},
    {"stats_crm", "Statistiques CRM", "CRM statistics"},
    {"compare_crm", "Comparaison CRM", "CRM comparison"},
    {"import_export_crm", "Import Export CRM", "Import/Export CRM"},
    // menu_user
    {"menu_user", "Utilisateur", "User"},
    {"my_profile", "Mon Profil", "My Profile"},
    {"security", "Sécurité", "Security"},
    {"preferences_user", "Préférences", "Preferences"},
    {"user_management", "Gestion des Utilisateurs", "User Management"},
    {"logs_audit", "Logs & Audit", "Logs & Audit"},
    {"system_config", "Configuration Système", "System Configuration"},
    {"lock_session", "Verrouiller la session", "Lock session"},
    {"logout", "Déconnexion", "Logout"},
    // menu_protection
    {"menu_protection", "Protection", "Protection"},
    {"activate_protection", "Activer protection", "Activate protection"},
    {"protection_status", "Vérifier la protection", "Check protection"},
    {"setting_protection", "Paramètres de protection", "Protection settings"},
    {"regenerate_recovery", "Régénérer la clé de récupération", "Regenerate recovery key"},
    {"audit_logs", "Audit & Logs", "Audit & Logs"},
    {"code_protection", "Code & Propriété Intellectuelle", "Code & IP"},
    // menu_zalt_certs
    {"menu_zalt_certs", "Certificats", "Certificates"},
    {"zalt_verify_file", "Vérifier un fichier .zalt...", "Verify a .zalt file..."},
    {"zalt_pki_status", "Statut PKI Zaltor", "Zaltor PKI status"},
    {"zalt_export_zalt", "Exporter en .zalt...", "Export as .zalt..."},
    {"zalt_import_zalt", "Importer un fichier .zalt...", "Import a .zalt file..."},
    {"zalt_sign_file", "Signer un fichier .zalt...", "Sign a .zalt file..."},
    {"zalt_my_cert", "Mon certificat laboratoire", "My laboratory certificate"},
    {"zalt_request_cert", "Demander un certificat...", "Request a certificate..."},
    {"zalt_renew_cert", "Renouveler le certificat", "Renew certificate"},
    {"zalt_keyring_manage", "Gérer les destinataires...", "Manage recipients..."},
    {"zalt_export_encrypted", "Exporter chiffré pour un destinataire...", "Export encrypted for recipient..."},
    {"zalt_v13_credits", "Crédits ZALT v1.3 & origine...", "ZALT v1.3 credits & origin..."},
    // menu_help
    {"menu_help", "Aide", "Help"},
    {"documentation", "Documentation", "Documentation"},
    {"tutorials", "Tutoriels interactifs", "Interactive tutorials"},
    {"keyboard_shortcuts", "Raccourcis clavier", "Keyboard shortcuts"},
    {"check_updates", "Vérifier les mises à jour", "Check for updates"},
    {"changelog", "Changelog / Nouveautés", "Changelog / News"},
    {"report_bug", "Signaler un bug", "Report a bug"},
    {"contact_support", "Contacter le support", "Contact support"},
    {"training_videos", "Vidéos de formation", "Training videos"},
    {"community_forum", "Forum communauté", "Community forum"},
    {"about", "À propos d'Zaltor", "About Zaltor"},
    {"license", "Licence d'utilisation", "License"},
};
// clang-format on

}  // namespace

// Exposes the labels in the order they are written, which groups them by menu with the title
// first. Keys are not interchangeable with dispatch ids. Titles such as "menu_file" and nested
// menus such as "import_data" and "workflow_templates" have no dispatch row, and some items use a
// different name on each side: "from_csv" is the label key where the command is "import_csv",
// "export_results" goes with "export", and "zaltor_orvane" with "orvane". Looking up a label by
// command id, or the reverse, therefore needs a mapping for these items.
std::span<const LabelRow> label_rows() {
    // The view covers the complete array and takes its length from it, so a new label needs just a
    // new row. The array has static storage, which keeps the span valid after the return. Rows are
    // filled by position as key, French, English: swapping the last two texts still compiles but
    // shows the wrong language. Both have to be given even when they are identical, as for
    // "menu_crm". Changing a text here leaves the console log untouched, since that comes from the
    // dispatch table.
    return kLabels;
}

}  // namespace zaltor::menu
