// What the benchmarks that drive the real shell share: a main window on one page of their
// own, and the shell's context as the program builds it.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/shell.h"
#include "startup/boot_trace.h"
#include "startup/context.h"

namespace zaltor::bench {

// Parts of a shell whose main window shows `page_script` run in an otherwise empty page;
// the caller adds the command handler.
inline shell::ShellParts shell_parts_for_page(const std::string& page_script) {
    const std::string page =
        "<!DOCTYPE html><html><body><script>" + page_script + "</script></body></html>";
    shell::ShellParts parts;
    parts.config.assets = [page](const std::string&) {
        return shell::AssetResponse{200, "text/html", page, {}};
    };
    parts.config.main_window = {.label = "main",
                                .url = "zaltor://localhost/index.html",
                                .title = "bench",
                                .width = 400,
                                .height = 300};
    return parts;
}

// The desktop platform, a start-up trace that only echoes, and the services resolved from them;
// they live to the end of the process.
inline const BackendServices& shell_context() {
    static const platform::Platform desktop = platform::desktop_platform();
    static BootTrace trace(desktop.console);
    static const BackendServices services = resolve_services(desktop, trace);
    return services;
}

}  // namespace zaltor::bench
