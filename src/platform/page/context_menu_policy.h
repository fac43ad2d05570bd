// The page's context menu, written once for every browser engine: only the editing items
// (cut, copy, paste, select all, the spelling suggestions of a text field) are kept; nothing
// that navigates, opens, downloads or inspects.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace zaltor::shell {

// What an engine's context-menu item does, as far as the rule cares.
enum class ContextItem {
    cut,
    copy,
    paste,
    paste_as_plain_text,
    delete_selection,
    select_all,
    spelling_guess,       // a suggestion that replaces a misspelt word
    no_spelling_guesses,  // the placeholder shown when there is none
    separator,
    other,  // anything else: navigation, links, images, media, inspection, input methods...
};

// The kind of an item an engine names by its unlocalized English label in lower camel case
// ("cut", "selectAll", "spellCheck" for a spelling suggestion, "separator"); any name it does
// not know is `other`, which is never kept.
ContextItem context_item_named(std::string_view name);

// The indexes of the items kept, in order: the editing items, with a separator only between
// two groups of them (none first, last or twice in a row). Empty: no menu is shown.
std::vector<std::size_t> kept_context_items(std::span<const ContextItem> items);

}  // namespace zaltor::shell
