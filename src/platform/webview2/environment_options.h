// The options the shell's WebView2 environment is created with: the embedded-asset scheme
// registered as a secure scheme with an authority ("zaltor://localhost/…"), whose pages only
// its own origin may request, and the runtime version the SDK's interfaces were built for.
#pragma once

#include "platform/webview2/layer.h"

#include <string>

#include "WebView2.h"
#include "platform/webview2/com.h"

namespace zaltor::platform::webview2 {

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::wstring& asset_scheme);

}  // namespace zaltor::platform::webview2
