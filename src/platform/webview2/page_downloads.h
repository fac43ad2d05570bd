// Downloads of the main window's page on WebView2 (platform/page/downloads.h), as on every
// engine: the save question (the outlets' chooser, or the common save dialog) answered outside
// the engine's event through its deferral, the engine writing to a partial name of our own
// beside the chosen file, renamed over it only once complete (an existing file replaced only
// when the dialog confirmed it), and every outcome sent to the page and reported. A cancelled
// or failed download leaves no partial file. The engine's own download UI never shows; the
// downloads of any other window are cancelled.
//
// A runtime without DownloadStarting (ICoreWebView2_4, runtimes before 1.0.902) shows its own
// download UI instead: it saves to the user's download folder under a name of its own that
// never replaces a file there, and the page hears nothing of it.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "platform/page/downloads.h"
#include "platform/shell.h"
#include "platform/window/ui_thread.h"

namespace zaltor::platform::webview2 {

// What the downloads of one window need from it.
struct DownloadHooks {
    const shell::ShellParts* parts = nullptr;  // the configuration and the outlets
    std::string window_label;
    HWND owner = nullptr;  // of the save dialog
    shell::UiThread ui;
    // Sends an event to the window's page.
    std::function<void(std::string_view event, std::string_view payload)> emit;
};

class PageDownloads : public std::enable_shared_from_this<PageDownloads> {
  public:
    struct Saving;

    // UI thread: handles the downloads of `view` from now on; null where the runtime has no
    // DownloadStarting.
    static std::shared_ptr<PageDownloads> handle(ICoreWebView2* view, DownloadHooks hooks);

    explicit PageDownloads(DownloadHooks hooks) : hooks_(std::move(hooks)) {}
    // UI thread: the view is going; a download not yet ended is cancelled, its partial file
    // removed and its failure reported.
    void view_gone();

  private:
    void starting(ICoreWebView2DownloadStartingEventArgs* args);
    void ask(const std::shared_ptr<Saving>& saving, const std::wstring& engine_path);
    void chosen(Saving& saving, std::optional<shell::SaveChoice> choice);
    void state_changed(Saving& saving);
    void tell(Saving& saving, const shell::DownloadOutcome& outcome);
    void fail(Saving& saving, const std::string& error);

    const DownloadHooks hooks_;
    std::vector<std::shared_ptr<Saving>> savings_;  // not yet ended
    bool gone_ = false;
};

}  // namespace zaltor::platform::webview2
