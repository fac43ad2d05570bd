#include "platform/webview2/zoom.h"

#include <cmath>

namespace zaltor::platform::webview2 {
namespace {

using shell::ZoomStep;

// Levels read back from the engine may carry rounding.
bool same_level(double a, double b) {
    return std::fabs(a - b) < 1e-3;
}

}  // namespace

std::optional<ZoomStep> zoom_key(const MenuKey& key) {
    if (key.kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || !key.ctrl || key.alt)
        return std::nullopt;
    // The keypad's keys are the same on every layout; the main keys by what they type: "+" and
    // "=" share a key on many layouts, "-" is on the 6 key on a French one, where the 0 key
    // types "à".
    switch (key.virtual_key) {
        case VK_ADD:
            return ZoomStep::in;
        case VK_SUBTRACT:
            return ZoomStep::out;
        case '0':
        case VK_NUMPAD0:
            return ZoomStep::reset;
        default:
            break;
    }
    switch (key.character) {
        case L'+':
        case L'=':
            return ZoomStep::in;
        case L'-':
            return ZoomStep::out;
        default:
            return std::nullopt;
    }
}

std::shared_ptr<PageZoom> PageZoom::keep(ICoreWebView2Controller* controller, double initial) {
    std::shared_ptr<PageZoom> zoom(new PageZoom(controller));
    if (controller == nullptr) return zoom;
    const double level = shell::usable_zoom(initial);
    if (!same_level(level, 1.0)) zoom->apply(level);
    std::weak_ptr<PageZoom> weak = zoom;
    EventRegistrationToken token{};
    controller->add_ZoomFactorChanged(make_callback<ICoreWebView2ZoomFactorChangedEventHandler>(
                                          IID_ICoreWebView2ZoomFactorChangedEventHandler,
                                          [weak](ICoreWebView2Controller*, IUnknown*) {
                                              if (auto self = weak.lock()) self->engine_changed();
                                              return S_OK;
                                          })
                                          .get(),
                                      &token);
    return zoom;
}

bool PageZoom::on_key(const MenuKey& key) {
    const auto step = zoom_key(key);
    if (!step) return false;
    apply(shell::zoom_after(level_, *step));
    return true;
}

// A level set by the host is the view's own across navigations, and raises no
// ZoomFactorChanged when it is within the engine's range.
void PageZoom::apply(double level) {
    if (controller_ && SUCCEEDED(controller_->put_ZoomFactor(level))) level_ = level;
}

// The user's wheel, a level the engine brought into its range, or the engine's own level for
// a new page: the level is read back, and one that differs from the host's is made the host's.
void PageZoom::engine_changed() {
    double level = 1.0;
    if (!controller_ || FAILED(controller_->get_ZoomFactor(&level))) return;
    if (same_level(level, level_)) return;
    apply(level);
}

}  // namespace zaltor::platform::webview2
