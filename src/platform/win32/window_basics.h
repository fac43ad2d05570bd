// What the shell's Win32 windows share: their window classes, the focus rules of the engine
// window's primitives, and tasks handed to a window's thread. A task travels as a posted message
// carrying it (run_task_message); the window's procedure runs it and destroys it, and the tasks
// still queued when the window goes are destroyed unrun, so whoever waits for one is released.
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>

#include <functional>

#include "platform/util/result.h"

namespace zaltor::platform::win32 {

// The message that carries a posted task (its LPARAM).
inline constexpr UINT run_task_message = WM_APP + 1;

// Registers the window class `name` for this program (a second call for one name succeeds).
// Its procedure is DefWindowProcW until each window sets its own. A class for windows that
// are shown (`shown`) has the arrow cursor, the window colour and the program's icon.
bool register_window_class(const wchar_t* name, bool shown);

// The engine window's set_focus_now: to the front with the focus, only when visible, not
// minimised and not already in front (success otherwise).
Status focus_window(HWND hwnd);
// The engine window's bring_to_front_now: to the front with the focus, restored when
// minimised; fails when hidden.
Status bring_window_to_front(HWND hwnd);

// Hands `task` to the thread of `hwnd`; false, with the task destroyed unrun, when it could not
// be posted (no window, or a full queue).
bool post_task(HWND hwnd, std::function<void()> task);

// In a window procedure, for run_task_message: runs the task the message carries, then
// destroys it.
void run_posted_task(LPARAM lparam);

// Destroys unrun the task a run_task_message carries (its window is being torn down).
void drop_posted_task(LPARAM lparam);

// Destroys unrun the tasks still queued for `hwnd`.
void drop_posted_tasks(HWND hwnd);

}  // namespace zaltor::platform::win32
