// The scheme and host of an address, as the bridge's origin rules compare them. WebView2 hands
// out canonical addresses (lower-case scheme and host, "//" before an authority), so this reads
// them as written: userinfo is skipped, an IPv6 host keeps its brackets, a port is dropped.
#pragma once

#include "platform/webview2/layer.h"

#include <string>
#include <string_view>

namespace zaltor::platform::webview2 {

struct UrlOrigin {
    std::string scheme;  // lower case; empty when the text has none
    std::string host;    // lower case; empty without an authority
};

UrlOrigin origin_of(std::string_view url);

}  // namespace zaltor::platform::webview2
