// The context-menu rule (platform/context_menu_policy.h) on WebKitGTK: the engine's menu is
// cut down to its editing items before it shows; nothing is shown when none is left.
#include <vector>

#include "platform/gtk/page_hooks.h"
#include "platform/page/context_menu_policy.h"

namespace zaltor::platform::gtk {

namespace {

// Separators are tested first: they match none of the stock actions below and would come out as
// other.
shell::ContextItem kind_of(WebKitContextMenuItem* item) {
    using shell::ContextItem;
    if (webkit_context_menu_item_is_separator(item)) return ContextItem::separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return ContextItem::cut;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return ContextItem::copy;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return ContextItem::paste;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            return ContextItem::paste_as_plain_text;
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            return ContextItem::delete_selection;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return ContextItem::select_all;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            return ContextItem::spelling_guess;
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            return ContextItem::no_spelling_guesses;
        default:
            break;
    }
    return ContextItem::other;
}

// Sorts the engine's items into kinds, lets the shared rule choose which indexes stay, and removes
// the rest from the menu in place.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    // The two vectors run in parallel, so an index returned for kinds also names the item. Copying
    // the pointers first also means that no removal happens while the engine's list is being
    // walked.
    std::vector<WebKitContextMenuItem*> items;
    std::vector<shell::ContextItem> kinds;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        items.push_back(item);
        kinds.push_back(kind_of(item));
    }
    const std::vector<std::size_t> kept = shell::kept_context_items(kinds);
    std::vector<bool> keep(items.size(), false);
    // Each index must be below the item count, as this access is unchecked. With three items and
    // kept indexes 0 and 2, keep becomes true, false, true and only item 1 is removed.
    for (std::size_t index : kept) keep[index] = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!keep[i]) webkit_context_menu_remove(menu, items[i]);
    }
    return kept.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

}  // namespace

// The handler works from the menu it is given and keeps no state, so nothing has to be freed with
// the view.
void hold_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace zaltor::platform::gtk
