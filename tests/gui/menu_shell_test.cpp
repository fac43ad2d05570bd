// The menu in the running shell: the main window's real menu bar, the real menu handler and a
// page that stands in for the front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/menu_builder.h"
#include "menu/menu_dispatch.h"
#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"
#include "support/test_context.h"

namespace zaltor::gui_test {
namespace {

// Records every front-end call the menu scripts make.
const char* const kFrontEndPage = R"(<!DOCTYPE html><html><body>
<input id="a" value="copy me"><input id="b" value="">
<script>
window.calls = [];
const record = (name) => () => window.calls.push(name);
window.menuHandlers = { open: record('open'), importCSV: record('importCSV') };
window.userMenuHandlers = { logout: record('logout') };
window.showPreferencesModal = record('showPreferencesModal');
window.ready = true;
</script></body></html>)";

// The language given to build_menu decides the labels that choose() is matched against, so the
// French titles in the tests depend on "fr" here.
shell::ShellParts menu_parts() {
    auto parts = test_parts("zaltor://localhost/index.html");
    // The requested path is ignored, so index.html and every other address the shell asks for get
    // the same page.
    parts.config.assets = [](const std::string&) {
        shell::AssetResponse r;
        r.body = kFrontEndPage;
        return r;
    };
    parts.config.main_window.application_menu = true;
    parts.menu = build_menu("fr", "zaltor");
    // The handlers may run until the test program ends.
    static const testing::TestContext test;
    // A static needs no capture, and it outlives this function, which returns before the handler
    // is first called.
    parts.menu_handler = [](shell::App& app, shell::Window& window, const std::string& id) {
        on_menu_choice(test.context, app, window, id);
    };
    return parts;
}

// Searches depth first and gives back the first menu bar, or null. A null widget fails both type
// checks, so a missing window also ends as null.
GtkWidget* find_menu_bar(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* it = children; it && !found; it = it->next)
        found = find_menu_bar(GTK_WIDGET(it->data));
    // The list belongs to the caller but the widgets in it do not, so freeing the list leaves
    // `found` usable.
    g_list_free(children);
    return found;
}

// Compares the raw label, mnemonic underscores included: "Select _All" matches where "Select All"
// would not. The first match wins.
GtkWidget* child_labelled(GtkWidget* shell, const std::string& label) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* found = nullptr;
    for (GList* it = children; it && !found; it = it->next) {
        if (!GTK_IS_MENU_ITEM(it->data)) continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(it->data));
        if (text && label == text) found = GTK_WIDGET(it->data);
    }
    g_list_free(children);
    return found;
}

// Chooses the item at `path` (menu titles, then the item's label) in the main window's bar,
// as pressing Enter on it in the open menu does.
Status choose(const std::vector<std::string>& path) {
    // GTK may be used from one thread, so the whole walk runs through invoke. `path` is captured
    // by reference, which holds because invoke waits for the Status. `path` must not be empty.
    return platform::gtk::invoke([&path]() -> Status {
        GtkWidget* shell = find_menu_bar(GTK_WIDGET(find_toplevel("main")));
        if (!shell) return Status::failure("no menu bar in the main window");
        // Stops before the last entry. For {"Fichier", "Importer données", "Depuis CSV"} it
        // descends twice, and "Depuis CSV" is then looked up in the inner submenu.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            GtkWidget* title = child_labelled(shell, path[i]);
            if (!title) return Status::failure("no menu " + path[i]);
            shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
        }
        GtkWidget* item = child_labelled(shell, path.back());
        if (!item) return Status::failure("no item " + path.back());
        // TRUE also closes the menu shell after the item has been activated.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item, TRUE);
        return Status::success();
    });
}

void focus_page() {
    ASSERT_TRUE(platform::gtk::invoke([]() -> Status {
        gtk_widget_grab_focus(GTK_WIDGET(find_view(find_toplevel("main"))));
        return Status::success();
    }));
}

TEST(MenuInShell, ChoosingAMenuItemLogsAndCallsTheFrontEndInTheMainPage) {
    const int status = run_in_shell(menu_parts, [](shell::App&) {
        // `ready` is set by the last statement of the page's script, so the handlers exist once it
        // is true.
        ASSERT_TRUE(wait_for_page("main", "window.ready === true"));
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(choose({"Fichier", "Ouvrir..."}));
        EXPECT_TRUE(choose({"Fichier", "Importer données", "Depuis CSV"}));
        EXPECT_TRUE(choose({"Utilisateur", "Déconnexion"}));
        EXPECT_TRUE(choose({"Édition", "Préférences..."}));
        // The calls reach the page asynchronously. The result is kept rather than asserted at
        // once, so that the captured output is taken back even when the wait fails.
        const bool all_called = wait_for_page("main", "window.calls.length === 4");
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(all_called);
        EXPECT_EQ(page_json("main", "window.calls").value(),
                  R"(["open","importCSV","logout","showPreferencesModal"])");
        // The logged names differ from the labels chosen: "Depuis CSV" is logged as "Import CSV",
        // and "Ouvrir..." loses its dots.
        EXPECT_EQ(out, "Menu: Ouvrir\nMenu: Import CSV\nMenu: Déconnexion\nMenu: Préférences\n");
    });
    EXPECT_EQ(status, 0);
}

TEST(MenuInShell, EditCommandsActOnTheMainPageWithoutReachingTheMenuHandler) {
    const int status = run_in_shell(menu_parts, [](shell::App&) {
        ASSERT_TRUE(wait_for_page("main", "window.ready === true"));
        // The view needs GTK's focus before focus inside the document can decide where an edit
        // command lands.
        focus_page();
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(page_json("main", "document.getElementById('a').focus()"));
        EXPECT_TRUE(choose({"Édition", "Select _All"}));
        // "copy me" has seven characters, so a full selection runs from 0 to 7.
        EXPECT_TRUE(wait_for_page("main",
                                  "document.getElementById('a').selectionEnd === 7 && "
                                  "document.getElementById('a').selectionStart === 0"));
        EXPECT_TRUE(choose({"Édition", "_Copy"}));
        // Focus moves to the empty field after the copy, so the paste cannot land back in the
        // field it came from.
        ASSERT_TRUE(page_json("main", "document.getElementById('b').focus()"));
        // Paste through its usual shortcut, as the keyboard would.
        ASSERT_TRUE(platform::gtk::invoke([]() -> Status {
            // Returns true when an accelerator of the window took the key, so this also shows that
            // Ctrl+V is bound there.
            EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(find_toplevel("main")), GDK_KEY_v,
                                                  GDK_CONTROL_MASK));
            return Status::success();
        }));
        EXPECT_TRUE(wait_for_page("main", "document.getElementById('b').value === 'copy me'"));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Menu: "), std::string::npos) << out;
        // An empty list shows that no edit command reached the page's own handlers either.
        EXPECT_EQ(page_json("main", "window.calls").value(), "[]");
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
