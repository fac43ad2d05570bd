// The fake engine's downloads and dropped files (fake_engine.h), modelled on what the real
// engine documents:
//   - DownloadStarting comes with the engine's own path for the file (the download folder and
//     the name the server or page suggested). The engine reads what the handler set (Cancel,
//     Handled, ResultFilePath) when the handler returns or, when it took a deferral, when the
//     deferral completes; changing them after that, or completing twice, is a violation.
//   - Not handled and not cancelled, the engine's own download UI shows (recorded).
//   - Cancelled, the download ends interrupted (USER_CANCELED) and writes nothing.
//   - Otherwise it writes into "<ResultFilePath>.crdownload" and, complete, renames that over
//     ResultFilePath (replacing a file there); interrupted, it keeps what it wrote there for a
//     resume until the operation is cancelled. Every state change comes later, from the message
//     loop.
//   - A page's drop posts the File objects beside a text: the message's additional objects, each
//     an ICoreWebView2File with its absolute path (or null where the page passed null).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "fake_webview2/fake_engine.h"

namespace zaltor::testing::fake_webview2 {

class FakeDownloadOperation;
class FakeDownloadArgs;

// One download the page started.
class FakeDownload {
  public:
    // The page of `view` starts downloading `uri`, whose default path is `default_path`; the
    // shell's handler runs at once. Null without a subscriber.
    static std::shared_ptr<FakeDownload> start(FakeEngine& engine, FakeWebView& view,
                                               const std::wstring& uri,
                                               const std::wstring& default_path);
    ~FakeDownload();

    // The engine has read what the handler set (the handler returned, or its deferral
    // completed).
    bool decided() const;
    bool cancelled() const;
    bool engine_ui_shown() const;
    std::wstring result_path() const;
    COREWEBVIEW2_DOWNLOAD_STATE state() const;

    // Part of the response came: the engine has written `part` so far.
    void receive(const std::string& part);
    // The response ends: all of `content` is written and the download completes.
    void complete(const std::string& content);
    // The response breaks off after `written` for `reason`.
    void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason, const std::string& written);

    FakeDownload(ComPtr<FakeDownloadOperation> operation, ComPtr<FakeDownloadArgs> args);

  private:
    ComPtr<FakeDownloadOperation> operation_;
    ComPtr<FakeDownloadArgs> args_;
};

}  // namespace zaltor::testing::fake_webview2
