// Why a WebView2 environment could not be created, as the shell tells it, and which failures
// are worth one more try: the user-data folder held by another browser process (the previous
// instance's, still ending after a relaunch, or one started with other options) is released
// once that process has gone.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <string>

namespace zaltor::platform::webview2 {

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) (the folder in use by a browser process of other
// options), E_ACCESSDENIED and the sharing and lock violations (its files still open).
bool user_data_folder_held(HRESULT result);

// The reason the start fails with, its code in hexadecimal, e.g. "the WebView2 environment
// could not be created (0x8007139F): its user-data folder is held by another browser process".
std::string environment_failure_reason(HRESULT result);

}  // namespace zaltor::platform::webview2
