#include "startup/shell_config.h"

#include "startup/embedded_assets.h"

namespace zaltor {

shell::ShellConfig make_shell_config(const platform::Platform& platform) {
    shell::ShellConfig c;
    c.asset_scheme = "zaltor";
    // The platform object outlives the shell: the entry point holds it to the end.
    c.assets = [&platform](const std::string& path) {
        return serve_embedded_asset(platform, path);
    };
    c.command_window_label = "main";
    c.command_origin_host = "localhost";
    c.external_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    c.main_window = shell::WindowOptions{
        .label = "main",
        .url = "zaltor://localhost/index.html",
        .title = "Zaltor Essential",
        .width = 1400,
        .height = 900,
        .centered = true,
        .visible = false,
        .resizable = true,
        .decorations = true,
        .focus = true,
        .application_menu = true,
    };
    return c;
}

}  // namespace zaltor
