// What the fake web view keeps of the web platform a page is given: the subscribers to
// permission requests and script dialogs, and its controller's zoom. The page's side of each (a
// request, a dialog, the user's zoom, a navigation's end) is a method of FakeWebView, in
// fake_web_platform.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/webview2/com.h"
#include "webview2_stubs.h"

namespace zaltor::testing::fake_webview2 {

// What the shell did with one script dialog.
struct ScriptDialogSeen {
    bool deferred = false;   // it took the event's deferral
    bool completed = false;  // and completed it: the page's script goes on
    bool accepted = false;   // Accept() was called
    std::wstring result_text;
    bool result_text_set = false;
};

// A permission the shell set in the view's profile (ICoreWebView2Profile4).
struct ProfilePermission {
    COREWEBVIEW2_PERMISSION_KIND kind;
    std::wstring origin;
    COREWEBVIEW2_PERMISSION_STATE state;
    bool operator==(const ProfilePermission&) const = default;
};

struct FakeWebPlatform {
    platform::webview2::ComPtr<ICoreWebView2PermissionRequestedEventHandler> on_permission;
    // The last permission request's answer was to be kept in the profile (SavesInProfile).
    bool saved_in_profile = true;
    std::vector<ProfilePermission> profile_permissions;
    platform::webview2::ComPtr<ICoreWebView2ScriptDialogOpeningEventHandler> on_dialog;
    // The controller's zoom: the level now, each level the shell put, in order.
    double zoom_factor = 1.0;
    std::vector<double> zooms_put;
    platform::webview2::ComPtr<ICoreWebView2ZoomFactorChangedEventHandler> on_zoom;
};

}  // namespace zaltor::testing::fake_webview2
