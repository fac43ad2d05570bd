/*
 * Answers the engine's permission requests by one rule: permission_for decides from plain values,
 * and decide_page_permissions reads those values out of each request event and sets the state it
 * returns. grant_front_end_notifications works ahead of the events instead, writing an allowed
 * state for the front end's origin into the view's profile. Neither function that talks to the
 * engine reports a failure: a missing interface ends the grant quietly, and an address that cannot
 * be read goes through the rule as an empty string.
 */
#include "platform/webview2/page_permissions.h"

#include <utility>

#include "platform/webview2/com.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

// Notifications are shown by the engine itself (a Windows notification); the clipboard is
// read for navigator.clipboard.readText and read().
bool front_end_may(COREWEBVIEW2_PERMISSION_KIND kind) {
    return kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ||
           kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
}

// Text that does not convert becomes empty, so callers cannot tell it from an empty address.
std::string narrow(LPWSTR text) {
    return win32::narrow(take_task_text(text)).value_or("");
}

}  // namespace

COREWEBVIEW2_PERMISSION_STATE permission_for(const shell::ShellConfig& config,
                                             std::string_view label,
                                             COREWEBVIEW2_PERMISSION_KIND kind,
                                             std::string_view requester,
                                             std::string_view document) {
    // A frame of the front end's origin inside another page is not the front end, nor is the
    // front end's page asking for a frame of another origin.
    const auto front_end = [&](std::string_view url) {
        return shell::is_front_end_document(config.web, config.command_window_label, label, url);
    };
    // All three tests must hold, and the kind comes first: a camera request is denied before
    // either address is looked at, while a clipboard read by a frame of another origin gets past
    // the kind and fails on the requester.
    return front_end_may(kind) && front_end(requester) && front_end(document)
               ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
               : COREWEBVIEW2_PERMISSION_STATE_DENY;
}

void grant_front_end_notifications(ICoreWebView2* view, const shell::WebPlatformConfig& web) {
    if (view == nullptr || web.front_end_origin.empty()) return;
    // The profile is reached through ICoreWebView2_13; on a runtime without it the query comes
    // back empty and nothing is granted.
    const auto with_profile =
        ComPtr<ICoreWebView2>(view).query<ICoreWebView2_13>(IID_ICoreWebView2_13);
    ComPtr<ICoreWebView2Profile> profile;
    if (!with_profile || FAILED(with_profile->get_Profile(profile.put())) || !profile) return;
    const auto permissions = profile.query<ICoreWebView2Profile4>(IID_ICoreWebView2Profile4);
    if (!permissions) return;
    const std::wstring origin = win32::widen(web.front_end_origin).value_or(L"");
    // The call completes asynchronously, so the state may not be stored yet when this function
    // returns. The handler ignores the result.
    permissions->SetPermissionState(
        COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, origin.c_str(),
        COREWEBVIEW2_PERMISSION_STATE_ALLOW,
        make_callback<ICoreWebView2SetPermissionStateCompletedHandler>(
            IID_ICoreWebView2SetPermissionStateCompletedHandler, [](HRESULT) { return S_OK; })
            .get());
}

void decide_page_permissions(ICoreWebView2* view, const shell::ShellConfig& config,
                             std::string label) {
    if (view == nullptr) return;
    EventRegistrationToken token{};
    // The token is not kept, so the handler stays registered for the view's life. It owns its
    // label but holds config by reference, which is why config has to outlive the view.
    view->add_PermissionRequested(
        make_callback<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [&config, label = std::move(label)](ICoreWebView2* sender,
                                                ICoreWebView2PermissionRequestedEventArgs* args) {
                if (args == nullptr) return S_OK;
                // If the kind cannot be read it stays unknown, which front_end_may refuses.
                COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                LPWSTR requester = nullptr;
                LPWSTR document = nullptr;
                args->get_PermissionKind(&kind);
                const std::string from =
                    SUCCEEDED(args->get_Uri(&requester)) ? narrow(requester) : std::string();
                // The event's Uri names the content that asks; the sender's Source is the
                // top-level document, which differs when a frame asks.
                const std::string shown =
                    sender != nullptr && SUCCEEDED(sender->get_Source(&document)) ? narrow(document)
                                                                                  : std::string();
                // Kept in the profile, an answer would stand for later requests of the origin
                // in any window without reaching this rule.
                if (auto unsaved = ComPtr<ICoreWebView2PermissionRequestedEventArgs>(args)
                                       .query<ICoreWebView2PermissionRequestedEventArgs3>(
                                           IID_ICoreWebView2PermissionRequestedEventArgs3)) {
                    // A runtime without the Args3 interface skips this step, and the request is
                    // still answered below.
                    unsaved->put_SavesInProfile(FALSE);
                }
                // Setting allow or deny, rather than leaving the default state, is what keeps the
                // engine from showing its own prompt.
                args->put_State(permission_for(config, label, kind, from, shown));
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace zaltor::platform::webview2
