#include "platform/webview2/script_dialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/webview2/com.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

std::wstring wide(std::string_view text) {
    return win32::widen(text).value_or(L"");
}

// A dialog template built in memory (DLGTEMPLATE, then each DLGITEMTEMPLATE on a DWORD
// boundary), so that the dialog needs no resource of the executable's.
class DialogTemplate {
  public:
    DialogTemplate(DWORD style, short width, short height, const std::wstring& title) {
        DLGTEMPLATE head{};
        head.style = style;
        head.cx = width;
        head.cy = height;
        append(&head, sizeof head);
        word(0);  // no menu
        word(0);  // the dialog class
        text(title);
        word(8);  // DS_SETFONT: point size, then the face
        text(L"MS Shell Dlg");
    }

    void item(DWORD style, short x, short y, short width, short height, WORD id, WORD atom,
              const std::wstring& caption) {
        align();
        DLGITEMTEMPLATE entry{};
        entry.style = style | WS_CHILD | WS_VISIBLE;
        entry.x = x;
        entry.y = y;
        entry.cx = width;
        entry.cy = height;
        entry.id = id;
        append(&entry, sizeof entry);
        word(0xFFFF);
        word(atom);  // a predefined class
        text(caption);
        word(0);  // no creation data
        WORD items = 0;
        std::memcpy(&items, bytes_.data() + count_at_, sizeof items);
        ++items;
        std::memcpy(bytes_.data() + count_at_, &items, sizeof items);
    }

    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

  private:
    void append(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void word(WORD w) { append(&w, sizeof w); }
    void text(const std::wstring& s) { append(s.c_str(), (s.size() + 1) * sizeof(wchar_t)); }
    void align() {
        while (bytes_.size() % sizeof(DWORD) != 0) bytes_.push_back(0);
    }

    // DWORD-aligned storage: the template's start must be.
    std::vector<unsigned char> bytes_;
    // Where the template's count of items is.
    static constexpr std::size_t count_at_ = offsetof(DLGTEMPLATE, cdit);
};

constexpr WORD button_class = 0x0080;
constexpr WORD edit_class = 0x0081;
constexpr WORD static_class = 0x0082;

struct DialogState {
    bool prompt = false;
    std::string text;
};

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            return TRUE;  // the default button (or the text field) takes the focus
        case WM_COMMAND: {
            const WORD id = LOWORD(wparam);
            if (id != IDOK && id != IDCANCEL) break;
            auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
            if (id == IDOK && state && state->prompt) {
                HWND field = ::GetDlgItem(dialog, script_dialog_text_id);
                std::wstring typed(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1,
                                   L'\0');
                typed.resize(static_cast<std::size_t>(
                    ::GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
                state->text = win32::narrow(typed).value_or("");
            }
            ::EndDialog(dialog, id);
            return TRUE;
        }
        default:
            break;
    }
    return FALSE;
}

// The message's height in dialog units: its lines, long ones wrapped at about 60 characters.
short message_height(const std::wstring& message) {
    int lines = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = message.find(L'\n', start);
        const std::size_t length = (end == std::wstring::npos ? message.size() : end) - start;
        lines += 1 + static_cast<int>(length / 60);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return static_cast<short>(std::clamp(lines, 1, 30) * 9);
}

}  // namespace

ScriptDialogAnswer ask_script_dialog(HWND owner, const shell::WebPlatformConfig& web,
                                     const ScriptDialog& dialog) {
    // A window gone before its page's dialog came up: nobody is asked, the page is refused.
    if (owner == nullptr || !::IsWindow(owner)) return {};
    const bool prompt = dialog.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
    const bool alert = dialog.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    const std::wstring text = wide(shell::script_dialog_text(
        web, dialog.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, dialog.message));

    constexpr short width = 260;
    constexpr short margin = 10;
    constexpr short button_width = 56;
    constexpr short button_height = 14;
    const short text_height = message_height(text);
    short y = static_cast<short>(margin + text_height + 6);
    const short field_y = y;
    if (prompt) y = static_cast<short>(y + 14 + 8);
    const short buttons_y = y;
    const short height = static_cast<short>(buttons_y + button_height + margin);

    DialogTemplate form(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                        width, height, wide(web.display_name));
    form.item(SS_LEFT | SS_NOPREFIX, margin, margin, width - 2 * margin, text_height,
              static_cast<WORD>(-1), static_class, text);
    if (prompt) {
        form.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, margin, field_y, width - 2 * margin, 14,
                  script_dialog_text_id, edit_class, wide(dialog.default_text));
    }
    // OK, then Cancel at the right edge (in that order for the Tab key).
    const short cancel_x = static_cast<short>(width - margin - button_width);
    const short ok_x = alert ? cancel_x : static_cast<short>(cancel_x - button_width - 6);
    form.item(BS_DEFPUSHBUTTON | WS_TABSTOP, ok_x, buttons_y, button_width, button_height, IDOK,
              button_class, wide(web.ok_label));
    if (!alert) {
        form.item(BS_PUSHBUTTON | WS_TABSTOP, cancel_x, buttons_y, button_width, button_height,
                  IDCANCEL, button_class, wide(web.cancel_label));
    }

    DialogState state{prompt, {}};
    const INT_PTR chosen =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), form.get(), owner, &dialog_proc,
                                  reinterpret_cast<LPARAM>(&state));
    if (chosen != IDOK) return {};
    return {true, prompt ? state.text : std::string()};
}

void show_script_dialogs(ICoreWebView2* view, HWND owner, const shell::WebPlatformConfig& web,
                         const shell::UiThread& ui) {
    if (view == nullptr) return;
    EventRegistrationToken token{};
    view->add_ScriptDialogOpening(
        make_callback<ICoreWebView2ScriptDialogOpeningEventHandler>(
            IID_ICoreWebView2ScriptDialogOpeningEventHandler,
            [owner, &web, ui](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* raw) {
                if (raw == nullptr) return S_OK;
                ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args(raw);
                ScriptDialog dialog;
                LPWSTR message = nullptr;
                LPWSTR default_text = nullptr;
                if (FAILED(args->get_Kind(&dialog.kind))) return S_OK;
                if (SUCCEEDED(args->get_Message(&message)))
                    dialog.message = win32::narrow(take_task_text(message)).value_or("");
                if (SUCCEEDED(args->get_DefaultText(&default_text)))
                    dialog.default_text = win32::narrow(take_task_text(default_text)).value_or("");
                // Without a deferral the page's script goes on at once, unanswered.
                ComPtr<ICoreWebView2Deferral> deferral;
                if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return S_OK;
                const bool posted = ui.post([owner, &web, args, deferral, dialog] {
                    const ScriptDialogAnswer answer = ask_script_dialog(owner, web, dialog);
                    if (answer.accepted) {
                        if (dialog.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT)
                            args->put_ResultText(wide(answer.text).c_str());
                        args->Accept();
                    }
                    deferral->Complete();
                });
                // A loop that takes no more tasks: the page is answered as refused.
                if (!posted) deferral->Complete();
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace zaltor::platform::webview2
