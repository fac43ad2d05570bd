// Reading and answering a process's dialog through its windows, as a user sees and clicks it.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide.h"

namespace zaltor::testing {

// A visible dialog (window class "#32770") of process `pid` titled `title`, waited for up to
// `limit`; null when none appeared.
inline HWND wait_for_dialog(DWORD pid, const std::string& title,
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    struct Search {
        DWORD pid;
        std::wstring title;
        HWND found = nullptr;
    } search{pid, platform::win32::widen(title).value_or(L"")};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ::EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(hwnd, &owner);
                wchar_t class_name[64] = {};
                wchar_t text[256] = {};
                ::GetClassNameW(hwnd, class_name, 64);
                ::GetWindowTextW(hwnd, text, 256);
                if (owner == s->pid && std::wstring(class_name) == L"#32770" && s->title == text &&
                    ::IsWindowVisible(hwnd)) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct DialogControl {
    HWND hwnd;
    std::string text;
};

// The dialog's controls of window class `class_name` ("Button", "Static") that show a text,
// in window order.
inline std::vector<DialogControl> dialog_controls(HWND dialog, const wchar_t* class_name) {
    struct Search {
        const wchar_t* class_name;
        std::vector<DialogControl> found;
    } search{class_name, {}};
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            wchar_t text[2048] = {};
            ::GetWindowTextW(child, text, 2048);
            if (::lstrcmpiW(name, s->class_name) == 0 && text[0] != L'\0' &&
                ::IsWindowVisible(child)) {
                s->found.push_back({child, platform::win32::narrow(text).value_or("")});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline std::vector<std::string> texts(const std::vector<DialogControl>& controls) {
    std::vector<std::string> out;
    for (const auto& c : controls) out.push_back(c.text);
    return out;
}

// Clicks the dialog's button showing `text`; false when it has none.
inline bool press_button(HWND dialog, const std::string& text) {
    for (const auto& button : dialog_controls(dialog, L"Button")) {
        if (button.text == text) return ::PostMessageW(button.hwnd, BM_CLICK, 0, 0) != 0;
    }
    return false;
}

}  // namespace zaltor::testing
