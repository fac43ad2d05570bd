/*
 * Shows a shell question as a modal task dialog and turns the pressed button back into the index
 * of its choice. Button ids count up from first_choice_id in the order of the choices, and the
 * same offset is taken off the id that comes back. The call blocks its thread until the dialog
 * ends, and an outcome that matches no choice is returned as a failure, never as a default answer.
 */
#include "platform/webview2/question_dialog.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs are in version 6 of the common controls only, which the shell's manifest asks
// for; looked up at run time so that a program without it still loads.
TaskDialogIndirectFn task_dialog() {
    // The lookup runs once, on first use, and a null result is kept as well. The library is not
    // freed, so the pointer stays valid.
    static const TaskDialogIndirectFn found = [] {
        HMODULE controls = ::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return controls == nullptr ? nullptr
                                   : reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
                                         ::GetProcAddress(controls, "TaskDialogIndirect")));
    }();
    return found;
}

std::wstring wide(const std::string& text) {
    return win32::widen(text).value_or(L"");
}

}  // namespace

Result<std::size_t> ask_in_dialog(HWND owner, const shell::Question& question) {
    using R = Result<std::size_t>;
    // Given no buttons, a task dialog adds an OK button of its own, whose id would match no
    // choice.
    if (question.choices.empty()) return R::failure("a question needs a choice");
    const TaskDialogIndirectFn show = task_dialog();
    if (show == nullptr) return R::failure("task dialogs are not available");

    // The configuration holds only pointers into these strings and vectors, so they must live
    // until the dialog returns.
    const std::wstring title = wide(question.title);
    const std::wstring message = wide(question.message);
    const std::wstring detail = wide(question.detail);
    std::vector<std::wstring> labels;
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (const std::string& choice : question.choices) labels.push_back(wide(choice));
    // A second loop, because c_str() is taken only once labels has stopped growing: a reallocation
    // could move short strings and leave the buttons with dangling pointers.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        buttons.push_back({first_choice_id + static_cast<int>(i), labels[i].c_str()});
    }

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    // An owner already destroyed is replaced by none, and the dialog then shows without disabling
    // any window.
    config.hwndParent = owner != nullptr && ::IsWindow(owner) ? owner : nullptr;
    config.hInstance = ::GetModuleHandleW(nullptr);
    // No TDF_ALLOW_DIALOG_CANCELLATION: only a button answers.
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = message.c_str();
    config.pszContent = detail.empty() ? nullptr : detail.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    // Enter picks the first choice unless the user moves the focus.
    config.nDefaultButton = first_choice_id;

    int pressed = 0;
    const HRESULT shown = show(&config, &pressed, nullptr, nullptr);
    if (FAILED(shown))
        return R::failure("the dialog could not be shown (" +
                          win32::error_text(static_cast<DWORD>(shown)) + ")");
    // With three choices the ids are 1000 to 1002, so 1002 gives index 2; an id of 0 or IDCANCEL
    // (2) gives a negative index and fails below.
    const int index = pressed - first_choice_id;
    if (index < 0 || static_cast<std::size_t>(index) >= buttons.size()) {
        return R::failure("the dialog went away without an answer");
    }
    return R::success(static_cast<std::size_t>(index));
}

}  // namespace zaltor::platform::webview2
