#include "platform/webview2/save_dialog.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "platform/webview2/com.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {

std::string downloads_folder() {
    PWSTR known = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &known))) {
        folder = win32::narrow(known).value_or("");
    }
    ::CoTaskMemFree(known);
    return folder;
}

std::optional<shell::SaveChoice> ask_save_path(HWND owner, const shell::SaveQuestion& question) {
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put())))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The dialog itself asks before a file that is there is chosen, and hands back only a path
    // of the file system where a file can be written.
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_NOREADONLYRETURN);
    const std::wstring name = win32::widen(question.suggested_name).value_or(L"download");
    dialog->SetFileName(name.c_str());
    if (!question.folder.empty()) {
        ComPtr<IShellItem> folder;
        const std::wstring folder_path = win32::widen(question.folder).value_or(L"");
        if (SUCCEEDED(::SHCreateItemFromParsingName(folder_path.c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(folder.put())))) {
            dialog->SetFolder(folder.get());
        }
    }
    // Cancelled: HRESULT_FROM_WIN32(ERROR_CANCELLED).
    if (dialog->Show(owner) != S_OK) return std::nullopt;
    ComPtr<IShellItem> result;
    PWSTR raw = nullptr;
    if (FAILED(dialog->GetResult(result.put())) || !result ||
        FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &raw))) {
        return std::nullopt;
    }
    const std::wstring path = take_task_text(raw);
    auto utf8 = win32::narrow(path);
    if (!utf8 || utf8->empty()) return std::nullopt;
    // The dialog has asked before handing back a file that is there.
    const bool there = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return shell::SaveChoice{.path = std::move(*utf8), .replace_confirmed = there};
}

}  // namespace zaltor::platform::webview2
