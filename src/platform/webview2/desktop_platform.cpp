// The Windows desktop platform: the operating system's services with the WebView2 shell.
#include "platform/platform.h"
#include "platform/webview2/webview2_shell.h"

namespace zaltor::platform {

Platform desktop_platform() {
    Platform p = os_platform();
    p.run_shell = [](shell::ShellParts parts) { return webview2::run_shell(std::move(parts)); };
    // V8, WebView2's engine, holds strings of at most 2^29 - 24 code units on 64-bit builds
    // (v8::String::kMaxLength in include/v8-primitive.h, since V8 8.1's "[ptr-compr] Bump max
    // string length to ~2**29"; MDN's String: length page gives the same figure); a longer
    // join of the pieces throws "Invalid string length" in the page.
    p.longest_page_string = (std::size_t{1} << 29) - 24;
    return p;
}

}  // namespace zaltor::platform
