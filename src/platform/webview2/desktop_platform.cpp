// The Windows desktop platform: the operating system's services with the WebView2 shell, and
// the WebView2 runtime's check before anything starts.
#include "platform/platform.h"
#include "platform/webview2/runtime_check.h"
#include "platform/webview2/webview2_shell.h"

namespace zaltor::platform {

Platform desktop_platform() {
    Platform p = os_platform();
    p.run_shell = webview2::run_shell;
    // The engine failing once the checks passed (no environment, no view) is told in a box.
    p.fatal_message = [](const std::string& title, const std::string& message) {
        webview2::show_error_box(title, message);
    };
    // Without the runtime (or its loader) no window can show a page.
    p.check_engine = []() -> std::optional<EngineRefusal> {
        const webview2::RuntimeProbe probe = webview2::probe_runtime();
        if (probe.outcome == webview2::RuntimeProbe::Outcome::present) return std::nullopt;
        return EngineRefusal{
            .detail = "webview2_runtime_unavailable: " + probe.detail,
            .text =
                [probe](std::string_view language) {
                    return webview2::runtime_failure_text(probe, language);
                },
            .show = webview2::show_error_box,
        };
    };
    // V8, WebView2's engine, holds strings of at most 2^29 - 24 code units on 64-bit builds
    // (v8::String::kMaxLength in include/v8-primitive.h, since V8 8.1's "[ptr-compr] Bump max
    // string length to ~2**29"; MDN's String: length page gives the same figure); a longer
    // join of the pieces throws "Invalid string length" in the page.
    p.longest_page_string = (std::size_t{1} << 29) - 24;
    return p;
}

}  // namespace zaltor::platform
