// The menu bar's keys while the page has the focus. The web view's own window, in the
// browser's process, takes the keyboard, so Alt, Alt+letter and F10 never reach the window's
// menu loop by themselves; the controller reports them (AcceleratorKeyPressed) and the window
// opens its menu as Windows would (WM_SYSCOMMAND SC_KEYMENU, with the letter for Alt+letter).
// Only keys that mean the menu are taken from the page: Alt+letter for the first letter of a
// menu's title (the menus' mnemonics, their titles being shown literally), F10, and Alt pressed
// and released alone. Alt with Ctrl (AltGr on many layouts) stays the page's.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"

namespace zaltor::platform::webview2 {

struct MenuKey {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT virtual_key = 0;
    wchar_t character = 0;  // the key's unshifted character, 0 for none
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool repeat = false;  // held down: the key was down before
};

class MenuKeys {
  public:
    // The menus' titles, as the menu bar shows them.
    explicit MenuKeys(const std::vector<std::wstring>& titles);

    // The SC_KEYMENU parameter to open the menu with (0: the menu bar itself, a lower-case
    // letter: that menu), or nothing when the key stays the page's.
    std::optional<LPARAM> on_key(const MenuKey& key);
    // The window lost the activation: an Alt pressed before does not open the menu.
    void reset() { alt_alone_ = false; }

  private:
    std::wstring letters_;  // lower-case first letters of the titles
    bool alt_alone_ = false;
};

}  // namespace zaltor::platform::webview2
