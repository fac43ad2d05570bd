// What the WebView2 shell takes from outside: how an environment is created (the loader's
// entry point, or a test's fake engine), how an address is opened with the desktop's handler,
// how the process's application id is set, how keys are sent to the page, and the largest piece of
// text posted to a page at once.
#pragma once

#include "platform/webview2/layer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "WebView2.h"

namespace zaltor::platform::webview2 {

struct Engine {
    // Starts creating an environment with `options` and the user-data folder; the handler is
    // called later, from the UI thread's message loop.
    std::function<HRESULT(const std::wstring& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created)>
        create_environment;
    // Opens an address the external-open rule admitted, with the desktop's default handler.
    std::function<void(const std::wstring& url)> open_externally;
    // Sets the process's explicit application id (set_process_application_id); called once,
    // before the first window.
    std::function<HRESULT(const std::wstring& id)> set_application_id;
    // Sends keyboard input to the focused window (SendInput); returns how many events it sent.
    std::function<UINT(const std::vector<INPUT>& input)> send_input;
    // How long the stop after WM_ENDSESSION may take before the process ends itself, within
    // the 5 seconds Windows allows.
    std::chrono::milliseconds session_end_limit{4500};
    // How long a page's process may be reported unresponsive before the page is taken for
    // gone (shell::page_unresponsive_limit_ms).
    std::chrono::milliseconds page_unresponsive_limit{10000};
    // How long an environment refused because the user-data folder is held (the previous
    // instance's browser process still ending, after a relaunch) waits before its one retry.
    std::chrono::milliseconds held_folder_wait{3000};
    // The WebView2 user-data folder; empty: <LOCALAPPDATA>\<application id>\WebView2.
    std::wstring user_data_folder;
    // Texts for a page go in pieces of at most this many bytes (a reply of any size arrives
    // whole: the page joins them).
    std::size_t piece_bytes = std::size_t{1} << 20;
};

}  // namespace zaltor::platform::webview2
