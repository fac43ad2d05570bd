// The page zoom of a window: Ctrl+plus, Ctrl+minus and Ctrl+0 step through the shell's zoom
// levels (platform/page/zoom_steps.h). The engine's own zoom keys are off with the browser's
// keys (AreBrowserAcceleratorKeysEnabled), so the controller reports them
// (AcceleratorKeyPressed) and the window zooms; the Ctrl+wheel stays the engine's
// (IsZoomControlEnabled). The level is kept for the window's place, and a level the user gave
// with the wheel is made the view's own, so that it lasts across navigations as the keys' do.
#pragma once

#include "platform/webview2/layer.h"

#include <memory>
#include <optional>

#include "WebView2.h"
#include "platform/page/zoom_steps.h"
#include "platform/webview2/com.h"
#include "platform/webview2/menu_keys.h"

namespace zaltor::platform::webview2 {

// The zoom step a key asks for: a key press with Ctrl (Shift allowed: "+" is shifted on many
// layouts), without Alt, of the key that types plus (or "=", its unshifted character on many
// layouts), minus or 0, on the main keys or the keypad. Nothing for other keys.
std::optional<shell::ZoomStep> zoom_key(const MenuKey& key);

class PageZoom {
  public:
    // Opens `controller`'s page at `initial` (a usable level, else 100 %) and follows the
    // engine's zoom changes.
    static std::shared_ptr<PageZoom> keep(ICoreWebView2Controller* controller, double initial);

    // Takes the zoom keys from the page: true when `key` was one (the zoom is then stepped).
    bool on_key(const MenuKey& key);
    // The level last applied.
    double level() const { return level_; }

  private:
    explicit PageZoom(ICoreWebView2Controller* controller) : controller_(controller) {}
    void apply(double level);
    void engine_changed();

    ComPtr<ICoreWebView2Controller> controller_;
    double level_ = 1.0;
};

}  // namespace zaltor::platform::webview2
