// The GTK menu bar built from the menu model, in a real window with a real web view.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "menu/menu_builder.h"
#include "platform/gtk/gtk_menu.h"

namespace {

using zaltor::shell::MenuBar;
using zaltor::shell::MenuEntry;
using Kind = zaltor::shell::MenuEntry::Kind;

// Runs the default GLib main loop on the calling thread until done() holds, and returns false once
// timeout_ms has passed. GTK signals and web view callbacks arrive through this loop, so waiting
// without it would never see them. done() is tested first, so a condition that already holds
// returns true without dispatching anything. It may itself run the loop, as the conditions that
// call eval_js do.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The iteration does not block, so the deadline is still checked when no event arrives.
        // The 2 ms sleep applies only when nothing was dispatched, which keeps the idle wait from
        // spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

// Makes the asynchronous evaluation look synchronous by running the main loop until the callback
// has filled outcome. The result is the script's value converted to a JavaScript string, so a
// number comes back as text such as "10". A script that fails gives "<error: ...>".
std::string eval_js(WebKitWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::string value;
    } outcome;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                char* text = jsc_value_to_string(value);
                out->value = text;
                g_free(text);
                g_object_unref(value);
            } else {
                out->value = std::string("<error: ") + error->message + ">";
                g_error_free(error);
            }
            // Reached on both branches, so a script that throws also ends the wait instead of
            // running into the timeout.
            out->done = true;
        },
        &outcome);
    EXPECT_TRUE(wait_until([&] { return outcome.done; })) << script;
    return outcome.value;
}

// Copies the children into a vector in container order. g_list_free releases only the list cells;
// the widgets still belong to the container.
std::vector<GtkWidget*> children(GtkWidget* shell) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// A window with a menu bar above a web view, as the main window has.
class MenuGtk : public ::testing::Test {
  protected:
    // GTK has to be initialised before the first widget is made. gtk_init_check reports a missing
    // display as false, where gtk_init would end the process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    void SetUp() override {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        // The fixture owns this reference and gives it back in TearDown. Adding the group to the
        // window is what lets a key press on the window find the accelerators of the menu items.
        accel_group_ = gtk_accel_group_new();
        gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Packed from the end so that a bar packed from the start later still lands above the
        // view. The view expands and takes the height the bar leaves.
        gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box_);
    }

    void TearDown() override {
        // Destroying the window takes the box, the view and any attached bar with it.
        gtk_widget_destroy(window_);
        g_object_unref(accel_group_);
        // Lets work queued by the destruction run before the next test. The result is ignored, so
        // a loop still busy after one second does not fail the test.
        wait_until([] { return !g_main_context_pending(nullptr); }, 1000);
    }

    // Builds the bar with a handler that records each id in commands_ and a callable that supplies
    // the view. Both capture the fixture, so the bar must not outlive it; as a child of box_ it
    // goes with the window at the latest. Tests that also load a page attach the bar first, so
    // that show_page shows both.
    GtkWidget* attach(const MenuBar& model) {
        GtkWidget* bar = zaltor::platform::gtk::build_menu_bar(
            model, [this](const std::string& id) { commands_.push_back(id); },
            [this] { return view_; }, accel_group_);
        gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
        return bar;
    }

    void show_page(const char* html) {
        bool loaded = false;
        // Connected before the load starts, so the finished event cannot be missed.
        const gulong handler =
            g_signal_connect(view_, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_FINISHED)
                                     *static_cast<bool*>(data) = true;
                             }),
                             &loaded);
        webkit_web_view_load_html(view_, html, "http://localhost/");
        gtk_widget_show_all(window_);
        ASSERT_TRUE(wait_until([&] { return loaded && gtk_widget_get_mapped(window_); }));
        // The handler writes through a pointer to the local loaded, so it is disconnected before
        // that variable goes out of scope.
        g_signal_handler_disconnect(view_, handler);
        gtk_window_present(GTK_WINDOW(window_));
        // The edit commands act on the focused page, so the view must hold the window's focus
        // before a test activates them.
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkAccelGroup* accel_group_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Ids in the order the handler received them. GoogleTest makes a new fixture object for each
    // test, so it starts empty.
    std::vector<std::string> commands_;
};

// Compares one GTK menu with its model entries, recursively.
void expect_menu_matches(GtkWidget* menu, const std::vector<MenuEntry>& entries,
                         const std::string& where) {
    // A failed ASSERT leaves only this level of the recursion; the caller goes on with its next
    // entry. The size check keeps the shared index valid for both lists.
    const auto items = children(menu);
    ASSERT_EQ(items.size(), entries.size()) << where;
    // Indexed by entry.edit cast to int, so the order must follow that enum: value 0 expects
    // "_Cut" and value 3 "Select _All".
    const char* edit_labels[] = {"_Cut", "_Copy", "_Paste", "Select _All"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        GtkWidget* item = items[i];
        const MenuEntry& entry = entries[i];
        // Path for failure messages: the third entry of submenu S in the French menu M reads "fr M
        // > S #2".
        const std::string at = where + " #" + std::to_string(i);
        if (entry.kind == Kind::separator) {
            EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(item)) << at;
            continue;
        }
        ASSERT_TRUE(GTK_IS_MENU_ITEM(item)) << at;
        // A separator item is also a GtkMenuItem, so the check above would accept one.
        EXPECT_FALSE(GTK_IS_SEPARATOR_MENU_ITEM(item)) << at;
        GtkMenuItem* menu_item = GTK_MENU_ITEM(item);
        GtkWidget* submenu = gtk_menu_item_get_submenu(menu_item);
        GList* accels = gtk_widget_list_accel_closures(item);
        const bool has_accel = accels != nullptr;
        g_list_free(accels);
        switch (entry.kind) {
            case Kind::command:
                EXPECT_EQ(gtk_menu_item_get_label(menu_item), entry.label) << at;
                // Without underline handling, an underscore in a label is shown as it is and does
                // not become a mnemonic. collect_command_items relies on this difference from the
                // edit items.
                EXPECT_FALSE(gtk_menu_item_get_use_underline(menu_item)) << at;
                EXPECT_FALSE(has_accel) << at << " " << entry.label;
                EXPECT_EQ(submenu, nullptr) << at;
                break;
            case Kind::standard_edit:
                EXPECT_STREQ(gtk_menu_item_get_label(menu_item),
                             edit_labels[static_cast<int>(entry.edit)])
                    << at;
                EXPECT_TRUE(gtk_menu_item_get_use_underline(menu_item)) << at;
                EXPECT_TRUE(has_accel) << at;
                break;
            case Kind::submenu:
                EXPECT_EQ(gtk_menu_item_get_label(menu_item), entry.label) << at;
                ASSERT_NE(submenu, nullptr) << at;
                expect_menu_matches(submenu, entry.entries, where + " > " + entry.label);
                break;
            case Kind::separator:
                break;
        }
    }
}

TEST_F(MenuGtk, BarHoldsTheModelsMenusAndLabelsInOrder) {
    for (const auto& [language, edition] : std::vector<std::pair<std::string, std::string>>{
             {"fr", "zaltor"}, {"en", "zaltor"}, {"fr", "zaltor_essential"}, {"en", "cavrel"}}) {
        const MenuBar model = zaltor::build_menu(language, edition);
        GtkWidget* bar = attach(model);
        ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
        const auto titles = children(bar);
        ASSERT_EQ(titles.size(), model.size()) << language << " " << edition;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            GtkMenuItem* title = GTK_MENU_ITEM(titles[i]);
            EXPECT_EQ(gtk_menu_item_get_label(title), model[i].title);
            EXPECT_FALSE(gtk_menu_item_get_use_underline(title));
            GtkWidget* menu = gtk_menu_item_get_submenu(title);
            ASSERT_NE(menu, nullptr);
            expect_menu_matches(menu, model[i].entries, language + " " + model[i].title);
        }
        // Removes this bar before the next language and edition, so the box holds one at a time.
        gtk_widget_destroy(bar);
    }
}

// Searches depth first, testing an item before its submenu, and returns the first match in menu
// order or nullptr. The label is compared raw, so a mnemonic's underscore must be given, as in
// "_Cut".
GtkWidget* find_item(GtkWidget* shell, const std::string& label) {
    for (GtkWidget* item : children(shell)) {
        if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        if (text != nullptr && label == text) return item;
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (submenu != nullptr) {
            if (GtkWidget* found = find_item(submenu, label)) return found;
        }
    }
    return nullptr;
}

TEST_F(MenuGtk, StandardEditShortcutsAreTheUsualOnes) {
    GtkWidget* bar = attach(zaltor::build_menu("fr", "zaltor"));
    const std::vector<std::pair<guint, const char*>> shortcuts = {{GDK_KEY_x, "_Cut"},
                                                                  {GDK_KEY_c, "_Copy"},
                                                                  {GDK_KEY_v, "_Paste"},
                                                                  {GDK_KEY_a, "Select _All"}};
    for (const auto& [key, label] : shortcuts) {
        guint count = 0;
        GtkAccelGroupEntry* found =
            gtk_accel_group_query(accel_group_, key, GDK_CONTROL_MASK, &count);
        // Exactly one entry must exist before found[0] is read. The array belongs to the
        // accelerator group and is not freed here.
        ASSERT_EQ(count, 1u) << label;
        GList* closures = gtk_widget_list_accel_closures(find_item(bar, label));
        // Finding the group's closure among the item's own shows that the key is bound to this
        // very item.
        EXPECT_NE(g_list_find(closures, found[0].closure), nullptr) << label;
        g_list_free(closures);
    }
    // Only the four edit commands hold accelerators at all.
    guint total = 0;
    // Counts Ctrl with each letter from a to z, whose key values are consecutive. The four
    // shortcuts checked above account for the whole total; a fifth binding on another letter would
    // make it 5.
    for (guint key = GDK_KEY_a; key <= GDK_KEY_z; ++key) {
        guint count = 0;
        gtk_accel_group_query(accel_group_, key, GDK_CONTROL_MASK, &count);
        total += count;
    }
    EXPECT_EQ(total, 4u);
}

// Gathers the leaves that do not use underlines, which leaves out the standard edit items. The
// walk is depth first, the same order as collect_model_ids, so the two results can be compared
// position by position.
void collect_command_items(GtkWidget* menu, std::vector<GtkWidget*>& items) {
    for (GtkWidget* item : children(menu)) {
        if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (submenu != nullptr) {
            collect_command_items(submenu, items);
        } else if (!gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item))) {
            items.push_back(item);
        }
    }
}

void collect_model_ids(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
    for (const auto& e : entries) {
        if (e.kind == Kind::command) ids.push_back(e.id);
        if (e.kind == Kind::submenu) collect_model_ids(e.entries, ids);
    }
}

TEST_F(MenuGtk, ActivatingEachCommandItemHandsItsIdToTheHandler) {
    const MenuBar model = zaltor::build_menu("en", "zaltor");
    GtkWidget* bar = attach(model);
    show_page("<html><body>menu</body></html>");
    std::vector<GtkWidget*> items;
    collect_command_items(bar, items);
    std::vector<std::string> expected;
    for (const auto& menu : model) collect_model_ids(menu.entries, expected);
    // A fixed count keeps the comparison below from passing on two empty or equally shortened
    // lists. It must change when this menu gains or loses a command.
    ASSERT_EQ(items.size(), 120u);
    // Activation emits the signal synchronously, so the ids are compared without running the main
    // loop.
    for (GtkWidget* item : items) gtk_widget_activate(item);
    EXPECT_EQ(commands_, expected);
}

TEST_F(MenuGtk, EditCommandsActOnTheFocusedPageAndNeverReachTheHandler) {
    GtkWidget* bar = attach(zaltor::build_menu("fr", "zaltor"));
    show_page("<html><body><input id='a' value='hello menu'><input id='b' value=''></body></html>");
    GtkWidget* cut = find_item(bar, "_Cut");
    GtkWidget* copy = find_item(bar, "_Copy");
    GtkWidget* paste = find_item(bar, "_Paste");
    GtkWidget* select_all = find_item(bar, "Select _All");
    ASSERT_TRUE(cut && copy && paste && select_all);

    // Select all + Copy in the first field, Paste into the second.
    eval_js(view_, "document.getElementById('a').focus(); 'ok'");
    gtk_widget_activate(select_all);
    EXPECT_TRUE(wait_until([&] {
        // "hello menu" has 10 characters, so a difference of 10 means the whole field is selected.
        // It is polled because the web view carries out edit commands asynchronously.
        return eval_js(view_,
                       "(() => { const a = document.getElementById('a'); "
                       "return String(a.selectionEnd - a.selectionStart); })()") == "10";
    }));
    gtk_widget_activate(copy);
    // eval_js returns only after the script has run, so the second field has the focus before
    // Paste is sent.
    eval_js(view_, "document.getElementById('b').focus(); 'ok'");
    gtk_widget_activate(paste);
    EXPECT_TRUE(wait_until([&] {
        return eval_js(view_, "document.getElementById('b').value") == "hello menu";
    })) << eval_js(view_, "document.getElementById('b').value");

    // Select all + Cut empties the second field.
    gtk_widget_activate(select_all);
    gtk_widget_activate(cut);
    EXPECT_TRUE(
        wait_until([&] { return eval_js(view_, "document.getElementById('b').value").empty(); }));

    // The usual shortcut reaches the same command: Ctrl+V puts the text back.
    ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(window_), GDK_KEY_v, GDK_CONTROL_MASK));
    // The field was just emptied and still has the focus, so one paste of the cut text gives
    // exactly "hello menu".
    EXPECT_TRUE(wait_until(
        [&] { return eval_js(view_, "document.getElementById('b').value") == "hello menu"; }));

    // Covers the menu activations and the shortcut alike: none of them added an id.
    EXPECT_TRUE(commands_.empty());
}

}  // namespace
