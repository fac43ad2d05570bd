#include "platform/gtk/gtk_shell.h"
#include "platform/platform.h"

#include <cstdint>
#include <limits>

namespace zaltor::platform {

Platform desktop_platform() {
    Platform p = os_platform();
    p.run_shell = gtk::run_shell;
    // JavaScriptCore, WebKitGTK's engine, holds strings of at most 2^31 - 1 code units
    // (JSString::MaxLength, std::numeric_limits<int32_t>::max(), in
    // Source/JavaScriptCore/runtime/JSString.h; MDN's String: length page gives the same figure
    // for Safari); a longer join of the pieces throws in the page.
    p.longest_page_string = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return p;
}

}  // namespace zaltor::platform
