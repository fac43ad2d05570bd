// The Windows desktop platform: the operating system's services with the WebView2 shell.
#include "platform/platform.h"
#include "platform/webview2/webview2_shell.h"

namespace zaltor::platform {

Platform desktop_platform() {
    Platform p = os_platform();
    p.run_shell = [](shell::ShellParts parts) { return webview2::run_shell(std::move(parts)); };
    return p;
}

}  // namespace zaltor::platform
