/*
 * Turns key events into the parameter of a menu command, or into nothing where the page keeps the
 * key. A lone Alt is decided over two events: its press arms alt_alone_, another key pressed in
 * between disarms it, and its release consumes it.
 */
#include "platform/webview2/menu_keys.h"

#include <utility>

namespace zaltor::platform::webview2 {
namespace {

// Whatever the C library's locale: É as é.
wchar_t lower(wchar_t c) {
    ::CharLowerBuffW(&c, 1);
    return c;
}

}  // namespace

MenuKeys::MenuKeys(const std::vector<std::wstring>& titles) {
    for (const std::wstring& title : titles) {
        if (!title.empty()) letters_ += lower(title.front());
    }
}

std::optional<LPARAM> MenuKeys::on_key(const MenuKey& key) {
    const bool down = key.kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                      key.kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    if (key.virtual_key == VK_MENU) {
        if (down) {
            // Alt alone, not held down with something else.
            if (!key.repeat) alt_alone_ = !key.ctrl && !key.shift;
            return std::nullopt;
        }
        // Consumed on each release, so a second release without a new press opens nothing.
        const bool alone = std::exchange(alt_alone_, false);
        if (alone && !key.ctrl && !key.shift) return LPARAM{0};
        return std::nullopt;
    }
    if (!down) return std::nullopt;
    alt_alone_ = false;  // Alt was part of a combination
    if (key.virtual_key == VK_F10 && !key.alt && !key.ctrl && !key.shift) return LPARAM{0};
    // With the titles File and Edit letters_ is "fe": Alt+F gives 'f', returned as 102.
    if (key.alt && !key.ctrl && key.character != 0) {
        const wchar_t letter = lower(key.character);
        if (letters_.find(letter) != std::wstring::npos) return static_cast<LPARAM>(letter);
    }
    return std::nullopt;
}

}  // namespace zaltor::platform::webview2
