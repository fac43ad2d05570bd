#include "startup/shell_config.h"

#include "config/window_place.h"
#include "startup/embedded_assets.h"

namespace zaltor {

shell::ShellConfig make_shell_config() {
    shell::ShellConfig c;
    c.product_name = "zaltor_essential";
    c.version = "1.2.0";
    c.identifier = "com.zaltor.app";
    c.description = "Zaltor - Advanced Isotopic Analysis and Geographic Tracing";
    c.asset_scheme = "zaltor";
    c.assets = serve_embedded_asset;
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

shell::ShellConfig shell_config_for(const EditionManifest& edition,
                                    const std::filesystem::path& app_dir) {
    shell::ShellConfig c = make_shell_config();
    c.application_id = "com.zaltor." + edition.id;
    // Up to 256 px: X servers refuse a window icon property the size of a 512 px picture.
    for (const char* size : {"256x256", "128x128", "32x32"})
        c.icon_files.push_back((app_dir / "icons" / (std::string(size) + ".png")).string());
    c.main_window_place = [file = window_place_path_for(edition.appdata_subdir)](
                              const std::vector<shell::Rect>& work_areas) {
        return remembered_place(file, work_areas);
    };
    return c;
}

}  // namespace zaltor
