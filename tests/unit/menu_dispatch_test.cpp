#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/menu_dispatch.h"
#include "support/fake_shell.h"
#include "support/platform_facts.h"
#include "support/test_context.h"

namespace {

using zaltor::testing::ExitCalled;
using zaltor::testing::FakeApp;

// The menu handler with the test program's context (the real platform: nothing to stop).
void on_menu_choice(zaltor::shell::App& app, zaltor::shell::Window& window,
                    const std::string& item_id) {
    // Built on the first choice and shared by all later ones, so the tests in this program use one
    // context.
    static const zaltor::testing::TestContext test;
    zaltor::on_menu_choice(test.context, app, window, item_id);
}

// An item id with the exact output expected, newline included, and the script without the
// `eval_detached:` prefix that the fake window records.
struct Choice {
    std::string id;
    std::string log_line;
    std::string script;
};

TEST(MenuDispatch, LogsTheFrenchTextAndEvaluatesTheRowScript) {
    // The printed text is not the menu label: `open` is shown as `Ouvrir...` but logged without
    // the dots. Scripts are compared to the last character, so the closing semicolon that only
    // some forms have matters.
    const std::vector<Choice> cases = {
        // object.method rows
        {"open", "Menu: Ouvrir\n", "if (window.menuHandlers) window.menuHandlers.open()"},
        {"save", "Menu: Sauvegarder\n", "if (window.menuHandlers) window.menuHandlers.save()"},
        {"download_csv_template", "Menu: Télécharger modèle CSV\n",
         "if (window.dataMenuHandlers) window.dataMenuHandlers.downloadCSVTemplate()"},
        {"license", "Menu: Licence d'utilisation\n",
         "if (window.menuHandlers) window.menuHandlers.usageLicense()"},
        // userMenuHandlers rows
        {"logout", "Menu: Déconnexion\n",
         "if (window.userMenuHandlers?.logout) window.userMenuHandlers.logout();"},
        {"my_profile", "Menu: Mon Profil\n",
         "if (window.userMenuHandlers?.showProfile) window.userMenuHandlers.showProfile();"},
        // scripts written out in full
        {"export_project", "Menu: Exporter projet (.zpx)\n",
         "if (window.projectMenu && window.projectMenu.hasProject) "
         "window.projectMenu.exportProject(); else showNotification('Aucun projet actif', "
         "'warning');"},
        {"orvane", "Menu: Zaltor Orvane\n", "window.location.href = '/advanced_analysis'"},
        {"exit_orvane", "Menu: Quitter Orvane\n", "window.location.href = '/'"},
        {"preferences", "Menu: Préférences\n",
         "if (typeof window.showPreferencesModal === 'function') { "
         "window.showPreferencesModal(); } else { console.error('showPreferencesModal not "
         "found'); }"},
    };
    for (const auto& c : cases) {
        // A new application and window for each case, so the recorded calls belong to this choice
        // alone.
        FakeApp app;
        auto window = app.window("main");
        testing::internal::CaptureStdout();
        on_menu_choice(app, *window, c.id);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log_line) << c.id;
        // The whole list is compared, so a second call fails as surely as a wrong script.
        EXPECT_EQ(window->calls(), std::vector<std::string>{"eval_detached:" + c.script}) << c.id;
    }
}

TEST(MenuDispatch, SameChoiceTwiceIsHandledTwice) {
    FakeApp app;
    auto window = app.window("main");
    testing::internal::CaptureStdout();
    on_menu_choice(app, *window, "undo");
    on_menu_choice(app, *window, "undo");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Annuler\nMenu: Annuler\n");
    EXPECT_EQ(window->calls().size(), 2u);
}

// Quit first lets the page keep its unsaved work; where the page cannot be asked, it runs the
// stop of a close of the main window at once, without any script.
TEST(MenuDispatch, QuitAsksThePageThenRunsTheCloseOfTheMainWindow) {
    {
        FakeApp app;
        auto window = app.window("main");
        window->page_can_be_asked = true;
        testing::internal::CaptureStdout();
        on_menu_choice(app, *window, "quit");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Quitter\n");
        EXPECT_EQ(window->calls(), std::vector<std::string>{"request_close:quit"});
    }
    FakeApp app;
    auto window = app.window("main");
    testing::internal::CaptureStdout();
    try {
        on_menu_choice(app, *window, "quit");
        ADD_FAILURE() << "quit returned";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Menu: Quitter\n[App] Fermeture demandée - arrêt du backend...\n");
    EXPECT_EQ(window->calls(), std::vector<std::string>{"request_close:quit"});
}

TEST(MenuDispatch, IdsWithoutAnExactRowAreIgnoredSilently) {
    // Matching is exact in case and spaces. `cut` is a standard edit entry and has no row. The
    // last id is given its length of 6 to keep the zero byte inside it; read as a C string it
    // would end early and match `save`.
    const std::vector<std::string> ids = {
        "Save",         "SAVE", "save ",     " save",    "",
        "unknown_item", "cut",  "menu_file", "from_csv", std::string("save\0x", 6)};
    for (const auto& id : ids) {
        FakeApp app;
        auto window = app.window("main");
        testing::internal::CaptureStdout();
        on_menu_choice(app, *window, id);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "'" << id << "'";
        EXPECT_TRUE(window->calls().empty()) << "'" << id << "'";
    }
}

// A windowed program often has no usable standard output; the choice must still reach the page.
TEST(MenuDispatch, UnusableStandardOutputDoesNotStopTheDispatch) {
    FakeApp app;
    auto window = app.window("main");
    {
        // Output fails in two ways in turn, first closed and then as a broken pipe, with one
        // choice made under each. The results are checked after the block, once `unusable` has
        // been destroyed.
        zaltor::testing::UnusableStdout unusable;
        unusable.close();
        on_menu_choice(app, *window, "save");
        unusable.broken_pipe();
        on_menu_choice(app, *window, "redo");
    }
    // Both scripts must be there in order, so neither failed print may stop or delay its own
    // script.
    EXPECT_EQ(window->calls(),
              (std::vector<std::string>{
                  "eval_detached:if (window.menuHandlers) window.menuHandlers.save()",
                  "eval_detached:if (window.menuHandlers) window.menuHandlers.redo()"}));
}

}  // namespace
