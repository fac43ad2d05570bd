// What a test hands the fake web view to act as the page navigating, receiving a response or
// asking for its context menu (the FakeWebView members in fake_navigation.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"

namespace zaltor::testing::fake_webview2 {

// A top-level navigation as NavigationStarting describes it.
struct PageNavigation {
    std::wstring uri;
    bool user_initiated = false;
    bool redirected = false;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    // The request's headers (a posted form's carry Content-Type).
    std::vector<std::pair<std::wstring, std::wstring>> headers{};
};

// A response as WebResourceResponseReceived describes it.
struct ResponseSeen {
    std::wstring uri;
    int status = 200;
    std::vector<std::pair<std::wstring, std::wstring>> headers{};
};

}  // namespace zaltor::testing::fake_webview2
