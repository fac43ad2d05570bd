/*
 * Registers window classes, raises windows and carries closures to a window's thread. A task
 * travels as a heap pointer in a message's LPARAM, so each posted one must be run or dropped
 * exactly once: either way frees it.
 */
#include "platform/win32/window_basics.h"

#include <memory>
#include <utility>

namespace zaltor::platform::win32 {
namespace {

using Task = std::function<void()>;

}  // namespace

bool register_window_class(const wchar_t* name, bool shown) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;  // replaced per window once it knows its object
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    if (shown) {
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    }
    // Registering the same name again counts as success; the existing class keeps its settings.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

Status focus_window(HWND hwnd) {
    // A hidden, minimised or already foremost window is left as it is.
    if (::IsWindowVisible(hwnd) && !::IsIconic(hwnd) && ::GetForegroundWindow() != hwnd) {
        ::SetForegroundWindow(hwnd);
    }
    return Status::success();
}

Status bring_window_to_front(HWND hwnd) {
    if (!::IsWindowVisible(hwnd)) return Status::failure("window not visible");
    if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
    ::SetForegroundWindow(hwnd);
    return Status::success();
}

bool post_task(HWND hwnd, std::function<void()> task) {
    if (hwnd == nullptr) return false;
    auto owned = std::make_unique<Task>(std::move(task));
    // `owned` keeps the task until the post succeeds, so a failed post frees it here.
    if (!::PostMessageW(hwnd, run_task_message, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        return false;
    }
    // The window procedure runs the task and deletes it.
    static_cast<void>(owned.release());
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    return true;
}

void run_posted_task(LPARAM lparam) {
    // Owned before it is called, so the task is freed even if it throws.
    const std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
    (*task)();
}

void drop_posted_task(LPARAM lparam) {
    delete reinterpret_cast<Task*>(lparam);
}

void drop_posted_tasks(HWND hwnd) {
    MSG pending;
    // Call on the thread that owns `hwnd`: PeekMessage sees only the calling thread's queue.
    while (::PeekMessageW(&pending, hwnd, run_task_message, run_task_message, PM_REMOVE)) {
        drop_posted_task(pending.lParam);
    }
}

}  // namespace zaltor::platform::win32
