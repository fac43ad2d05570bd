// Renders the neutral menu model as a GtkMenuBar.
//
// Labels are shown exactly as stored (no mnemonic parsing) and command items carry no
// accelerator. The standard edit commands are the only items with mnemonics and shortcuts;
// they run WebKit's editing commands on the target web view.
#include "platform/gtk/gtk_menu.h"

#include <memory>
#include <utility>

namespace zaltor::platform::gtk {
namespace {

// One instance is shared by the items of a whole menu bar; it lives until the last item holding it
// is freed.
struct MenuContext {
    std::function<void(const std::string&)> on_command;
    std::function<WebKitWebView*()> target_view;
};

// What one item's "activate" handler needs; freed with the item's signal connection.
struct ItemData {
    std::shared_ptr<MenuContext> context;
    std::string id;                         // command items
    const char* editing_command = nullptr;  // standard edit items
};

// Runs when the signal connection goes away, normally with its widget, and drops that item's share
// of the context.
void free_item_data(gpointer data, GClosure*) {
    delete static_cast<ItemData*>(data);
}

void on_command_activate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<ItemData*>(data);
    if (item->context->on_command) item->context->on_command(item->id);
}

void on_edit_activate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<ItemData*>(data);
    if (!item->context->target_view) return;
    // The view is asked for at each activation, not when the menu is built, so the command reaches
    // whichever view is current; null means there is none and the command is dropped.
    WebKitWebView* view = item->context->target_view();
    if (view != nullptr) webkit_web_view_execute_editing_command(view, item->editing_command);
}

// Takes ownership of data: the connection frees it through free_item_data, so callers must neither
// delete it nor share it between items.
void connect_activate(GtkWidget* widget, GCallback callback, ItemData* data) {
    g_signal_connect_data(widget, "activate", callback, data, free_item_data, GConnectFlags{});
}

// Holds pointers to string literals, which is why ItemData can keep the editing command without
// copying it.
struct StandardEditItem {
    const char* mnemonic_label;
    guint key;
    const char* editing_command;
};

StandardEditItem standard_edit_item(shell::StandardEdit edit) {
    switch (edit) {
        case shell::StandardEdit::cut:
            return {"_Cut", GDK_KEY_x, WEBKIT_EDITING_COMMAND_CUT};
        case shell::StandardEdit::copy:
            return {"_Copy", GDK_KEY_c, WEBKIT_EDITING_COMMAND_COPY};
        case shell::StandardEdit::paste:
            return {"_Paste", GDK_KEY_v, WEBKIT_EDITING_COMMAND_PASTE};
        // Leaves the switch for the return below, which also gives a value outside the enumeration
        // a valid item.
        case shell::StandardEdit::select_all:
            break;
    }
    return {"Select _All", GDK_KEY_a, WEBKIT_EDITING_COMMAND_SELECT_ALL};
}

// Declared ahead because build_entry and build_menu call each other for nested submenus.
GtkWidget* build_menu(const std::vector<shell::MenuEntry>& entries,
                      const std::shared_ptr<MenuContext>& context, GtkAccelGroup* accel_group);

// Returns a new widget that no container owns yet; the caller must add it to a menu, which then
// takes it over.
GtkWidget* build_entry(const shell::MenuEntry& entry, const std::shared_ptr<MenuContext>& context,
                       GtkAccelGroup* accel_group) {
    using Kind = shell::MenuEntry::Kind;
    switch (entry.kind) {
        case Kind::command: {
            GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
            connect_activate(item, G_CALLBACK(on_command_activate),
                             new ItemData{context, entry.id});
            return item;
        }
        case Kind::separator:
            return gtk_separator_menu_item_new();
        case Kind::standard_edit: {
            const StandardEditItem edit = standard_edit_item(entry.edit);
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(edit.mnemonic_label);
            // Without an accelerator group the item still works by click and mnemonic, only
            // without its shortcut.
            if (accel_group != nullptr) {
                // The shortcut emits the same "activate" signal as a click, so both end in
                // on_edit_activate. For cut, the key x with the Control mask gives Ctrl+X.
                gtk_widget_add_accelerator(item, "activate", accel_group, edit.key,
                                           GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
            }
            connect_activate(item, G_CALLBACK(on_edit_activate),
                             new ItemData{context, {}, edit.editing_command});
            return item;
        }
        case Kind::submenu: {
            GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
            // Recurses to the depth of the model, passing on the same context and accelerator
            // group.
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                                      build_menu(entry.entries, context, accel_group));
            return item;
        }
    }
    // A kind matching no case still yields a widget, so build_menu never appends null.
    return gtk_separator_menu_item_new();
}

GtkWidget* build_menu(const std::vector<shell::MenuEntry>& entries,
                      const std::shared_ptr<MenuContext>& context, GtkAccelGroup* accel_group) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(entry, context, accel_group));
    }
    return menu;
}

}  // namespace

// Moves both callbacks into one shared context, then builds a title item with its own menu for
// each entry of the bar. The local reference ends on return, so from then on the items alone keep
// the callbacks alive. Whatever the callbacks capture must therefore last as long as the menu's
// items.
GtkWidget* build_menu_bar(const shell::MenuBar& bar,
                          std::function<void(const std::string& id)> on_command,
                          std::function<WebKitWebView*()> target_view, GtkAccelGroup* accel_group) {
    auto context =
        std::make_shared<MenuContext>(MenuContext{std::move(on_command), std::move(target_view)});
    GtkWidget* menu_bar = gtk_menu_bar_new();
    for (const auto& menu : bar) {
        GtkWidget* title = gtk_menu_item_new_with_label(menu.title.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title),
                                  build_menu(menu.entries, context, accel_group));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), title);
    }
    // GTK 3 widgets start hidden. This single call comes after the tree is complete because items
    // added later would stay hidden; it also reaches the entries inside submenus.
    gtk_widget_show_all(menu_bar);
    return menu_bar;
}

}  // namespace zaltor::platform::gtk
