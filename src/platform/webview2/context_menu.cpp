/*
 * Cuts the page's context menu down to the items a shared policy keeps, each time WebView2 is
 * about to show one. hold_context_menu subscribes to the view's request event; the handler turns
 * the engine's items into ContextItem values, asks kept_context_items which indexes stay, and
 * removes the rest from the engine's own collection, which WebView2 then displays. Marking the
 * request handled instead means no menu appears. A runtime without the event has its default menus
 * switched off.
 */
#include "platform/webview2/context_menu.h"

#include <string>
#include <vector>

#include "platform/page/context_menu_policy.h"
#include "platform/webview2/com.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

// A submenu (writing direction, the input methods...) is no editing item, whatever it holds.
shell::ContextItem kind_of(ICoreWebView2ContextMenuItem* item) {
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (item == nullptr || FAILED(item->get_Kind(&kind))) return shell::ContextItem::other;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return shell::ContextItem::separator;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) return shell::ContextItem::other;
    // The name, unlike the label, is not localised, so the match holds in whatever language the
    // menu is shown.
    LPWSTR raw = nullptr;
    if (FAILED(item->get_Name(&raw))) return shell::ContextItem::other;
    const std::string name = win32::narrow(take_task_text(raw)).value_or("");
    const shell::ContextItem named = shell::context_item_named(name);
    // A separator is known by its kind only.
    return named == shell::ContextItem::separator ? shell::ContextItem::other : named;
}

void on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    UINT32 count = 0;
    if (FAILED(args->get_MenuItems(items.put())) || !items || FAILED(items->get_Count(&count))) {
        args->put_Handled(TRUE);  // a menu that cannot be read is not shown
        return;
    }
    // One entry per menu item, in menu order, even for an item that cannot be fetched: the policy
    // answers with indexes into this list, which are then used as positions in the collection.
    std::vector<shell::ContextItem> kinds;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        kinds.push_back(SUCCEEDED(items->GetValueAtIndex(i, item.put()))
                            ? kind_of(item.get())
                            : shell::ContextItem::other);
    }
    const std::vector<std::size_t> kept = shell::kept_context_items(kinds);
    if (kept.empty()) {
        args->put_Handled(TRUE);  // no menu at all
        return;
    }
    // With five items and 0 and 3 kept, the loop removes 4, then 2, then 1.
    std::vector<bool> keep(kinds.size(), false);
    for (std::size_t index : kept) keep[index] = true;
    // From the end, so that the indexes still to remove stay where they were.
    for (std::size_t i = kinds.size(); i-- > 0;) {
        if (!keep[i]) items->RemoveValueAtIndex(static_cast<UINT32>(i));
    }
}

}  // namespace

void hold_context_menu(ICoreWebView2* view, const PageRules& rules) {
    auto menus = ComPtr<ICoreWebView2>(view).query<ICoreWebView2_11>(IID_ICoreWebView2_11);
    if (!menus) {
        ComPtr<ICoreWebView2Settings> settings;
        if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
            settings->put_AreDefaultContextMenusEnabled(FALSE);
        }
        if (rules.error_line) {
            rules.error_line("[App] Fenêtre " + rules.window_label +
                             " : ContextMenuRequested absent de ce runtime WebView2, menu "
                             "contextuel retiré");
        }
        return;
    }
    EventRegistrationToken token{};
    // The handler captures nothing, so neither `rules` nor the window has to outlive this call.
    // The view holds its own reference to it once the temporary pointer is released.
    menus->add_ContextMenuRequested(
        make_callback<ICoreWebView2ContextMenuRequestedEventHandler>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                if (args) on_context_menu(args);
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace zaltor::platform::webview2
