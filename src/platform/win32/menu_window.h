// A top-level Win32 window with a native menu bar built from the neutral menu model.
//
// Labels are converted to UTF-16 with every literal "&" doubled, so "Logs & Audit" shows its
// ampersand instead of underlining the next letter. The four standard edit items carry their
// mnemonics and the Ctrl+X/C/V/A accelerators and act on the focused control; every command
// item delivers its id to the choice handler. It is an engine window (platform/engine_window.h)
// without a page: its operations may be requested from any thread and are carried out on the
// thread that created the window, whose message loop is its UI thread.
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/result.h"
#include "platform/window/engine_window.h"
#include "platform/window/menu_model.h"

namespace zaltor::platform::win32 {

// A label as a Win32 menu shows it literally: UTF-16, each "&" doubled.
std::wstring literal_menu_label(std::string_view label);

// The platform's label (mnemonic, tab, shortcut text) and accelerator key of a standard edit
// item: "&Cut\tCtrl+X" and 'X', and so on.
struct StandardEditItem {
    shell::StandardEdit edit;
    const wchar_t* label;
    WORD key;  // with Ctrl
};
const std::vector<StandardEditItem>& standard_edit_items();

// Command ids of the menu bar: the standard edit items have fixed ids, command items are
// numbered from first_command_id in the order of the model.
inline constexpr UINT first_edit_id = 0x100;
inline constexpr UINT first_command_id = 0x1000;

// Appends the model's entries to `menu`, numbering its command items on from ids.size() (the
// id of item i is first_command_id + i); false when a menu call failed. For any window that
// shows the menu bar.
bool append_menu_entries(HMENU menu, const std::vector<shell::MenuEntry>& entries,
                         std::vector<std::string>& ids);
// The Ctrl+X/C/V/A accelerators of the standard edit items; the caller destroys the table.
HACCEL create_edit_accelerators();

struct MenuWindowOptions {
    std::string title;
    int width = 800;
    int height = 600;
    bool visible = true;
    // Ends the thread's message loop when the window is destroyed.
    bool quit_on_destroy = true;
    std::string label = shell::main_window_label;
};

class MenuWindow final : public shell::EngineWindow {
  public:
    using ChoiceHandler = std::function<void(const std::string& item_id)>;

    // Creates the window on the calling thread, which must then run the message loop.
    static Result<std::shared_ptr<MenuWindow>> create(const MenuWindowOptions& options,
                                                      const shell::MenuBar& menu,
                                                      ChoiceHandler on_choice);
    ~MenuWindow() override;
    MenuWindow(const MenuWindow&) = delete;
    MenuWindow& operator=(const MenuWindow&) = delete;

    HWND hwnd() const { return hwnd_.load(); }
    HMENU menu_bar() const { return menu_; }
    // The command id of a command item, or 0.
    UINT command_id(std::string_view item_id) const;

    // Runs `task` on the window's thread without waiting. False when the window is gone.
    bool post(std::function<void()> task);

    // Runs the calling thread's message loop, with the window's accelerators, until WM_QUIT.
    int run_message_loop();

  private:
    explicit MenuWindow(std::string label);
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // Takes one message off the thread's queue and handles it; false on WM_QUIT.
    bool pump_one(MSG& msg);
    // The UI thread's wait for an outcome: handles one message, or waits for one. A WM_QUIT
    // met here is kept for the outer loop.
    void wait_one();
    void dispatch(MSG& msg);

    // The window rules' primitives.
    bool is_open() const override { return hwnd_.load() != nullptr; }
    Status show_now() override;
    Status close_now() override;
    Status set_focus_now() override;
    Status bring_to_front_now() override;
    Status set_title_now(const std::string& title) override;

    std::atomic<HWND> hwnd_{nullptr};
    HMENU menu_ = nullptr;
    HACCEL accelerators_ = nullptr;
    DWORD thread_id_ = 0;
    bool quit_on_destroy_ = true;
    std::optional<WPARAM> quit_seen_;
    std::vector<std::string> command_ids_;  // index: command id - first_command_id
    ChoiceHandler on_choice_;
};

}  // namespace zaltor::platform::win32
