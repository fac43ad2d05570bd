/*
 * Turns the names of menu items into ContextItem values and picks, by index, the items that stay:
 * editing commands, with separators only between them. The enum joins the two steps: an unknown
 * name becomes other, which the selection drops, so a new command must be added to both the name
 * table and is_editing to stay in the menu. The functions share no state.
 */
#include "platform/page/context_menu_policy.h"

namespace zaltor::shell {

namespace {

bool is_editing(ContextItem item) {
    switch (item) {
        case ContextItem::cut:
        case ContextItem::copy:
        case ContextItem::paste:
        case ContextItem::paste_as_plain_text:
        case ContextItem::delete_selection:
        case ContextItem::select_all:
        case ContextItem::spelling_guess:
        case ContextItem::no_spelling_guesses:
            return true;
        case ContextItem::separator:
        case ContextItem::other:
            break;
    }
    return false;
}

}  // namespace

ContextItem context_item_named(std::string_view name) {
    struct Named {
        std::string_view name;
        ContextItem item;
    };
    static constexpr Named names[] = {
        {"cut", ContextItem::cut},
        {"copy", ContextItem::copy},
        {"paste", ContextItem::paste},
        {"pasteAsPlainText", ContextItem::paste_as_plain_text},
        {"pasteAndMatchStyle", ContextItem::paste_as_plain_text},
        {"delete", ContextItem::delete_selection},
        {"selectAll", ContextItem::select_all},
        {"spellCheck", ContextItem::spelling_guess},
        {"separator", ContextItem::separator},
    };
    for (const Named& named : names) {
        if (named.name == name) return named.item;
    }
    return ContextItem::other;
}

// The indexes come back in ascending order. For separator, cut, separator, other, separator,
// paste, separator the result is 1, 4, 5.
std::vector<std::size_t> kept_context_items(std::span<const ContextItem> items) {
    std::vector<std::size_t> kept;
    bool separator_due = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == ContextItem::separator) {
            // A separator ahead of the first kept item is ignored, and one with no kept item after
            // it stays due and is never added.
            separator_due = !kept.empty();
            continue;
        }
        if (!is_editing(items[i])) continue;
        // The flag is set only by a separator met since the last kept item, so the walk back is
        // sure to find one.
        if (separator_due) {
            // The last separator before this item stands for the group break.
            std::size_t at = i;
            while (items[at] != ContextItem::separator) --at;
            kept.push_back(at);
            separator_due = false;
        }
        kept.push_back(i);
    }
    return kept;
}

}  // namespace zaltor::shell
