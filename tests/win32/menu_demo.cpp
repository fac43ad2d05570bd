// The Win32 window with the French Essential menu bar, for pictures: it opens the first menu
// that holds a label with an ampersand (so the picture shows it drawn literally) and ends by
// itself after the number of seconds given as its argument (default 20).
#include <windows.h>

#include <cstdlib>

#include "menu/menu_builder.h"
#include "platform/win32/menu_window.h"

namespace {

using namespace zaltor;

bool holds_ampersand(const std::vector<shell::MenuEntry>& entries) {
    for (const shell::MenuEntry& e : entries) {
        if (e.label.find('&') != std::string::npos || holds_ampersand(e.entries)) return true;
    }
    return false;
}

// Clicks the menu title at `index` as a user would.
void click_title(HWND hwnd, HMENU bar, int index) {
    RECT rect{};
    if (!::GetMenuItemRect(hwnd, bar, static_cast<UINT>(index), &rect)) return;
    ::SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, clicks, sizeof(INPUT));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    const int seconds = command_line != nullptr && *command_line ? std::atoi(command_line) : 20;
    const shell::MenuBar bar = build_menu("fr", "zaltor_essential");
    auto window = platform::win32::MenuWindow::create({"Zaltor Essential", 1000, 560, true, true},
                                                      bar, [](const std::string&) {});
    if (!window) return 1;
    HWND hwnd = window.value()->hwnd();
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    int index = 0;
    while (index < static_cast<int>(bar.size()) && !holds_ampersand(bar[index].entries)) ++index;
    ::SetTimer(hwnd, 1, 1500, [](HWND h, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(h, id);
        // The menu index travels in the window's property.
        const int i = static_cast<int>(reinterpret_cast<INT_PTR>(::GetPropW(h, L"menu")));
        click_title(h, ::GetMenu(h), i);
    });
    ::SetPropW(hwnd, L"menu", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(index)));
    ::SetTimer(hwnd, 2, static_cast<UINT>(seconds) * 1000, [](HWND h, UINT, UINT_PTR, DWORD) {
        ::EndMenu();
        ::DestroyWindow(h);
    });
    return window.value()->run_message_loop();
}
