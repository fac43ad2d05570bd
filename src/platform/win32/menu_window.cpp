/*
 * Builds a native window with a menu bar from a description of menus, and turns clicks and
 * shortcuts into callbacks or edit actions. Creation numbers the command items, and WM_COMMAND
 * maps a number back to the item's string id through the same list. Messages leave the queue
 * through either the main loop or a nested wait, and both hand them to one dispatch step. The
 * window's user data points to the C++ object; it is cleared on destruction, so late messages
 * never reach a dead object.
 */
#include "platform/win32/menu_window.h"

#include "platform/win32/wide.h"
#include "platform/win32/window_basics.h"

namespace zaltor::platform::win32 {
namespace {

constexpr wchar_t window_class[] = L"ZaltorMenuWindow";

Status last_failure() {
    return Status::failure(error_text(::GetLastError()));
}

// Builds one menu's entries into `menu`, numbering command items into `ids`.
bool append_entries(HMENU menu, const std::vector<shell::MenuEntry>& entries,
                    std::vector<std::string>& ids) {
    for (const shell::MenuEntry& e : entries) {
        bool ok = true;
        switch (e.kind) {
            case shell::MenuEntry::Kind::command: {
                // The number is the item's position in `ids`, taken before the push. Submenus and
                // later menus share the list, so if the first menu holds two commands, the next
                // menu's first command gets first_command_id + 2.
                const UINT id = first_command_id + static_cast<UINT>(ids.size());
                ids.push_back(e.id);
                ok = ::AppendMenuW(menu, MF_STRING, id, literal_menu_label(e.label).c_str());
                break;
            }
            case shell::MenuEntry::Kind::separator:
                ok = ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case shell::MenuEntry::Kind::standard_edit:
                // The label comes from the shared table and skips literal_menu_label, because its
                // `&` marks a mnemonic and its tab sets off the shortcut text.
                for (const StandardEditItem& s : standard_edit_items()) {
                    if (s.edit != e.edit) continue;
                    const UINT id = first_edit_id + static_cast<UINT>(s.edit);
                    ok = ::AppendMenuW(menu, MF_STRING, id, s.label);
                }
                break;
            case shell::MenuEntry::Kind::submenu: {
                HMENU sub = ::CreatePopupMenu();
                // The submenu is filled before it is attached. Once attached it belongs to its
                // parent and is destroyed with it.
                ok = sub != nullptr && append_entries(sub, e.entries, ids) &&
                     ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                                   literal_menu_label(e.label).c_str());
                break;
            }
        }
        if (!ok) return false;
    }
    return true;
}

HACCEL edit_accelerators() {
    std::vector<ACCEL> table;
    for (const StandardEditItem& s : standard_edit_items()) {
        // Uses the same id as the menu item, so a keystroke and a click end in the same WM_COMMAND
        // branch.
        table.push_back({FVIRTKEY | FCONTROL, s.key,
                         static_cast<WORD>(first_edit_id + static_cast<UINT>(s.edit))});
    }
    return ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

// The standard edit commands act on the focused control, as its own shortcuts would.
void perform_edit(shell::StandardEdit edit) {
    // GetFocus sees only windows of the calling thread; with no focused control the command does
    // nothing.
    HWND target = ::GetFocus();
    if (target == nullptr) return;
    switch (edit) {
        case shell::StandardEdit::cut:
            ::SendMessageW(target, WM_CUT, 0, 0);
            break;
        case shell::StandardEdit::copy:
            ::SendMessageW(target, WM_COPY, 0, 0);
            break;
        case shell::StandardEdit::paste:
            ::SendMessageW(target, WM_PASTE, 0, 0);
            break;
        case shell::StandardEdit::select_all:
            ::SendMessageW(target, EM_SETSEL, 0, -1);
            break;
    }
}

}  // namespace

// Doubles each `&` so the menu shows it instead of underlining the next letter: "Save & exit"
// becomes "Save && exit". A label that cannot be widened shows as a single replacement character.
std::wstring literal_menu_label(std::string_view label) {
    const std::wstring wide = widen(label).value_or(L"\uFFFD");
    std::wstring out;
    out.reserve(wide.size());
    for (wchar_t c : wide) {
        if (c == L'&') out.push_back(L'&');
        out.push_back(c);
    }
    return out;
}

// Numbering carries on from the current size of `ids`, so pass the same vector for all menus of
// one window.
bool append_menu_entries(HMENU menu, const std::vector<shell::MenuEntry>& entries,
                         std::vector<std::string>& ids) {
    return append_entries(menu, entries, ids);
}

HACCEL create_edit_accelerators() {
    return edit_accelerators();
}

// One table feeds the menu labels, the accelerators and the WM_COMMAND lookup. A new kind of edit
// also needs its case in perform_edit.
const std::vector<StandardEditItem>& standard_edit_items() {
    static const std::vector<StandardEditItem> items = {
        {shell::StandardEdit::cut, L"&Cut\tCtrl+X", 'X'},
        {shell::StandardEdit::copy, L"&Copy\tCtrl+C", 'C'},
        {shell::StandardEdit::paste, L"&Paste\tCtrl+V", 'V'},
        {shell::StandardEdit::select_all, L"&Select all\tCtrl+A", 'A'},
    };
    return items;
}

MenuWindow::MenuWindow(std::string label)
    : EngineWindow(std::move(label),
                   shell::UiThread({
                       .post =
                           [this](std::function<void()> task) {
                               // hwnd_ is read when a task is posted, not when this callback is
                               // built, since the window does not exist yet at construction.
                               return post_task(hwnd_.load(), std::move(task));
                           },
                       .is_current = [this] { return ::GetCurrentThreadId() == thread_id_; },
                       .run_once = [this] { wait_one(); },
                   })) {}

Result<std::shared_ptr<MenuWindow>> MenuWindow::create(const MenuWindowOptions& options,
                                                       const shell::MenuBar& menu,
                                                       ChoiceHandler on_choice) {
    using R = Result<std::shared_ptr<MenuWindow>>;
    if (!register_window_class(window_class, true)) return R::failure(error_text(::GetLastError()));
    std::shared_ptr<MenuWindow> window(new MenuWindow(options.label));
    window->on_choice_ = std::move(on_choice);
    // The creating thread becomes the UI thread: Windows delivers a window's messages only to the
    // thread that created it, so the message loop must run there.
    window->thread_id_ = ::GetCurrentThreadId();
    window->quit_on_destroy_ = options.quit_on_destroy;

    window->menu_ = ::CreateMenu();
    if (window->menu_ == nullptr) return R::failure(error_text(::GetLastError()));
    for (const shell::Menu& m : menu) {
        HMENU popup = ::CreatePopupMenu();
        if (popup == nullptr || !append_entries(popup, m.entries, window->command_ids_) ||
            !::AppendMenuW(window->menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                           literal_menu_label(m.title).c_str())) {
            // Saved first, because DestroyMenu may overwrite the last error.
            const DWORD error = ::GetLastError();
            ::DestroyMenu(window->menu_);
            return R::failure(error_text(error));
        }
    }
    window->accelerators_ = edit_accelerators();

    const std::wstring title = widen(options.title).value_or(L"");
    HWND hwnd = ::CreateWindowExW(0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, options.width, options.height,
                                  nullptr, window->menu_, ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) {
        // No window took ownership of the menu bar, and the destructor does not free it, so it is
        // destroyed here.
        const DWORD error = ::GetLastError();
        ::DestroyMenu(window->menu_);
        return R::failure(error_text(error));
    }
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuWindow::window_proc));
    // Must be set before ShowWindow, which sends messages straight to handle(); that reads the
    // window from hwnd_.
    window->hwnd_ = hwnd;
    if (options.visible) {
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
        ::UpdateWindow(hwnd);
    }
    return R::success(std::move(window));
}

MenuWindow::~MenuWindow() {
    // The exchange yields null if WM_DESTROY already ran, so the window is not destroyed twice.
    // Clearing the user data first keeps handle() out of this teardown, so no quit message is
    // posted from here. DestroyWindow works only on the thread that created the window.
    if (HWND hwnd = hwnd_.exchange(nullptr)) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);  // destroys the attached menu bar too
    }
    if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
}

// Returns the number of the first item with this id, so duplicates resolve to the earliest one; 0
// means no such item.
UINT MenuWindow::command_id(std::string_view item_id) const {
    for (std::size_t i = 0; i < command_ids_.size(); ++i) {
        if (command_ids_[i] == item_id) return first_command_id + static_cast<UINT>(i);
    }
    return 0;
}

bool MenuWindow::post(std::function<void()> task) {
    return ui_thread().post(std::move(task));
}

Status MenuWindow::set_title_now(const std::string& title) {
    auto wide = widen(title);
    if (!wide) return Status::failure("not valid UTF-8");
    return ::SetWindowTextW(hwnd_.load(), wide->c_str()) ? Status::success() : last_failure();
}

Status MenuWindow::show_now() {
    ::ShowWindow(hwnd_.load(), SW_SHOWNORMAL);
    // ShowWindow returns whether the window was visible before, not whether it succeeded, so there
    // is no failure to report.
    return Status::success();
}

Status MenuWindow::close_now() {
    // DestroyWindow sends WM_DESTROY before it returns, so hwnd_ is already null after a
    // successful close.
    return ::DestroyWindow(hwnd_.load()) ? Status::success() : last_failure();
}

Status MenuWindow::set_focus_now() {
    return focus_window(hwnd_.load());
}

Status MenuWindow::bring_to_front_now() {
    return bring_window_to_front(hwnd_.load());
}

bool MenuWindow::pump_one(MSG& msg) {
    if (quit_seen_) {
        // A quit taken off the queue by a nested wait ends this loop now.
        msg = MSG{};
        msg.message = WM_QUIT;
        msg.wParam = *quit_seen_;
        quit_seen_.reset();
        return false;
    }
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    dispatch(msg);
    return true;
}

// Handles at most one message. With an empty queue it only sleeps until something arrives and
// leaves that for the next call, so the caller must loop on its own condition.
void MenuWindow::wait_one() {
    MSG msg;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::WaitMessage();
        return;
    }
    if (msg.message == WM_QUIT) {
        quit_seen_ = msg.wParam;  // for the outer loop, once the wait is over
        return;
    }
    dispatch(msg);
}

void MenuWindow::dispatch(MSG& msg) {
    HWND hwnd = hwnd_.load();
    // A translated shortcut has already been sent as WM_COMMAND. Dispatching the key as well could
    // make the focused control act on it again, pasting twice on Ctrl+V.
    if (hwnd != nullptr && accelerators_ != nullptr &&
        ::TranslateAcceleratorW(hwnd, accelerators_, &msg)) {
        return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

int MenuWindow::run_message_loop() {
    MSG msg;
    while (pump_one(msg)) {
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK MenuWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<MenuWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // There is no object before create() stores the pointer, nor after destruction clears it. A
    // posted task must still be released here, as nothing else will take it.
    if (self == nullptr) {
        if (message == run_task_message) {
            drop_posted_task(lparam);  // the window is being torn down
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT MenuWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // Kept in a local because the WM_DESTROY branch clears hwnd_ and still needs the handle
    // afterwards.
    HWND hwnd = hwnd_.load();
    switch (message) {
        case run_task_message:
            run_posted_task(lparam);
            return 0;
        case WM_COMMAND: {
            const UINT id = LOWORD(wparam);
            // The lower bound is tested first so the unsigned subtraction cannot wrap. With three
            // commands, offsets 0 to 2 pass and 3 falls through to the edit items, whose ids must
            // lie outside this range.
            if (id >= first_command_id && id - first_command_id < command_ids_.size()) {
                if (on_choice_) on_choice_(command_ids_[id - first_command_id]);
                return 0;
            }
            for (const StandardEditItem& s : standard_edit_items()) {
                if (id == first_edit_id + static_cast<UINT>(s.edit)) {
                    perform_edit(s.edit);
                    return 0;
                }
            }
            break;
        }
        case WM_DESTROY: {
            hwnd_ = nullptr;
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            // Tasks still queued for the window are dropped with it.
            drop_posted_tasks(hwnd);
            // Ends run_message_loop with exit code 0; without the option, the loop keeps running
            // after the window is gone.
            if (quit_on_destroy_) ::PostQuitMessage(0);
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace zaltor::platform::win32
