/*
 * Turns the file objects attached to a web message into UTF-8 paths and sends them to the page as
 * one event. hand_dropped_files() checks the window and the document before it has carried_files()
 * read the message, and an entry that cannot be used is skipped without losing the others.
 */
#include "platform/webview2/page_drops.h"

#include "platform/page/dropped_files.h"
#include "platform/page/web_platform.h"
#include "platform/webview2/com.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {

std::vector<std::string> carried_files(ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::vector<std::string> paths;
    const auto with_objects = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>(args)
                                  .query<ICoreWebView2WebMessageReceivedEventArgs2>(
                                      IID_ICoreWebView2WebMessageReceivedEventArgs2);
    ComPtr<ICoreWebView2ObjectCollectionView> objects;
    // A runtime without the interface and a message without a collection both give an empty list.
    if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.put())) || !objects) {
        return paths;
    }
    UINT32 count = 0;
    if (FAILED(objects->get_Count(&count))) return paths;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<IUnknown> object;
        // An entry is null where the page passed null or undefined.
        if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
        const auto file = object.query<ICoreWebView2File>(IID_ICoreWebView2File);
        LPWSTR raw = nullptr;
        // Objects that are not files lack this interface, so the result may be shorter than count:
        // three entries, one of them null, give at most two paths.
        if (!file || FAILED(file->get_Path(&raw))) continue;
        if (auto path = win32::narrow(take_task_text(raw)); path && !path->empty()) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

void hand_dropped_files(
    const shell::ShellConfig& config, const std::string& window_label, const std::string& source,
    ICoreWebView2WebMessageReceivedEventArgs* args,
    const std::function<void(std::string_view event, std::string_view payload)>& emit) {
    // Both conditions are needed, as the main window may be showing another document.
    if (window_label != config.main_window.label ||
        !shell::is_front_end_document(config.web, config.command_window_label, window_label,
                                      source)) {
        return;
    }
    const std::vector<std::string> paths = carried_files(args);
    if (!paths.empty()) emit(shell::files_dropped_event, shell::dropped_files_payload(paths));
}

}  // namespace zaltor::platform::webview2
