// The check made before any window: without the WebView2 runtime (or its loader) the shell
// cannot show a page, so it tells the user what is missing and how to get it, in the configured
// language, and ends before anything else starts.
#pragma once

#include "platform/webview2/layer.h"

#include <string>
#include <string_view>

#include "platform/webview2/loader.h"

namespace zaltor::platform::webview2 {

// The text shown for a failed probe, in `language` ("en", else French, the default language):
// what is missing and how to install it. Empty for a present runtime.
std::string runtime_failure_text(const RuntimeProbe& probe, std::string_view language);

// A modal error box with `text`, titled `title`, with one OK button; returns when it is closed.
void show_error_box(std::string_view title, std::string_view text);

}  // namespace zaltor::platform::webview2
