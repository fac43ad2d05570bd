// A front end that does not load is explained: when the main window's top-level document of
// the front end ends with an error status from the backend (400 or above) or its load fails,
// the window shows the shell's page for it (WebPlatformConfig::load_failure_page) instead of
// the backend's raw answer or the engine's own error page (off in that window).
//
// The page is served from the asset origin, at <asset scheme>://localhost/load-failure.html,
// by the window's own asset handler: the navigation policy lets the main window show it (a
// string navigation would be an about:blank document, which it refuses), its Réessayer
// navigates to the front end's address like any link of a shell page, and it reaches the
// bridge exactly as the shell's other pages of that origin do, never more than the front end.
#pragma once

#include "platform/webview2/layer.h"

#include <optional>
#include <string>

#include "WebView2.h"
#include "platform/shell.h"

namespace zaltor::platform::webview2 {

// The path of the page, in the asset origin.
inline constexpr const char* load_failure_path = "/load-failure.html";

// What a finished navigation was, as far as an explanation goes.
struct NavigationEnd {
    std::string url;
    bool success = true;
    COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http_status = 0;  // 0: the runtime does not tell
};

// The failure to explain, if any: an error status, or a failed load that was not stopped or
// replaced on purpose (the reason in words).
std::optional<shell::LoadFailure> failure_of(const NavigationEnd& end);

class LoadFailures {
  public:
    // For the view of window `label`; `config` outlives it. Turns the engine's error page off.
    LoadFailures(ICoreWebView2* view, const shell::ShellConfig& config, std::string label);

    // A navigation of the view ended: the front end's failure shows the page.
    void completed(ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* args);
    // The page, for a request of the asset origin at `path` once there is one to show.
    std::optional<shell::AssetResponse> page(const std::string& path) const;

  private:
    const shell::ShellConfig& config_;
    const std::string label_;
    std::optional<std::string> html_;
};

}  // namespace zaltor::platform::webview2
