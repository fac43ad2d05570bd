/*
 * Builds the shell's configuration in two layers. make_shell_config sets what does not depend on
 * the edition; shell_config_for starts from that and fills in or replaces what the resolved
 * services decide, such as the backend address, the folders, the icons and the web data. The place
 * and failure-page callbacks hold copies of what they need from the services, while the asset
 * callback holds a reference to the platform.
 */
#include "startup/shell_config.h"

#include "backend/backend_interface.h"
#include "config/user_folders.h"
#include "config/window_place.h"
#include "platform/page/external_open.h"
#include "platform/util/utf8_path.h"
#include "startup/embedded_assets.h"
#include "startup/load_failure_page.h"

namespace zaltor {

shell::ShellConfig make_shell_config(const platform::Platform& platform) {
    shell::ShellConfig c;
    c.asset_scheme = "zaltor";
    // The platform object outlives the shell: the entry point holds it to the end.
    c.assets = [&platform](const std::string& path) {
        return serve_embedded_asset(platform, path);
    };
    c.command_window_label = shell::main_window_label;
    c.command_origin_host = "localhost";
    c.external_open_pattern = external_open_rule;
    // The default backend address; shell_config_for replaces it with the address of the resolved
    // services.
    c.front_end_url = BackendAddress{}.front_end_url();
    // The window is created hidden and on an embedded page, not on the backend's front end. The
    // title is the same for every edition at this point; setup_shell puts the edition's display
    // name there once the window can be found.
    c.main_window = shell::WindowOptions{
        .label = shell::main_window_label,
        .url = "zaltor://localhost/index.html",
        .title = "Zaltor Essential",
        .width = 1400,
        .height = 900,
        .min_width = main_window_minimum.width,
        .min_height = main_window_minimum.height,
        .centered = true,
        .visible = false,
        .resizable = true,
        .decorations = true,
        .focus = true,
        .application_menu = true,
        .page_may_keep = true,
    };
    return c;
}

namespace {

shell::WebPlatformConfig web_platform_for(const BackendServices& services,
                                          const std::string& language) {
    const platform::Environment& environment = services.platform.environment;
    const std::string subdir = services.edition.appdata_subdir;
    // The cache sits in a subfolder of this one, so both follow the edition's own folder name.
    const std::filesystem::path data = web_data_dir(environment, subdir);
    // Only "en" selects English; any other language, the empty default included, gets the French
    // texts. The zoom is read from the window-place file here, once, whereas the window's place is
    // left to a callback in shell_config_for.
    shell::WebPlatformConfig web{
        .display_name = services.edition.display_name,
        .ok_label = "OK",
        .cancel_label = language == "en" ? "Cancel" : "Annuler",
        .leave_message = language == "en"
                             ? "Leave this page? Changes you made may not be saved."
                             : "Quitter cette page ? Les modifications non enregistrées "
                               "pourraient être perdues.",
        .data_dir = path_to_utf8(data),
        .cache_dir = path_to_utf8(data / "cache"),
        .front_end_origin = shell::origin_of(services.address.front_end_url()),
        .main_window_zoom =
            remembered_zoom(services.platform.files, window_place_path_for(environment, subdir)),
        .load_failure_page = {},
    };
    // The texts are worked out now and kept inside the callback, which therefore does not need
    // `services` when a load fails. The log's path is copied too: services.backend_log has to be
    // set before the configuration is built, or the page leaves out its log line.
    web.load_failure_page = [texts = LoadFailureTexts{
                                 .language = language,
                                 .display_name = services.edition.display_name,
                                 .accent_color_hex = accent_color_of(services.edition.id),
                                 .backend_log = path_to_utf8(services.backend_log),
                             }](const shell::LoadFailure& failure) {
        return load_failure_page(texts, failure);
    };
    return web;
}

}  // namespace

shell::ShellConfig shell_config_for(const BackendServices& services, const std::string& language) {
    shell::ShellConfig c = make_shell_config(services.platform);
    c.application_id = "com.zaltor." + services.edition.id;
    c.front_end_url = services.address.front_end_url();
    // Beside boot.log's logs folder.
    c.data_folder = path_to_utf8(trace_base_dir(services.platform.environment) /
                                 path_from_utf8(services.edition.appdata_subdir));
    // Up to 256 px: X servers refuse a window icon property the size of a 512 px picture.
    for (const char* size : {"256x256", "128x128", "32x32"})
        c.icon_files.push_back(
            path_to_utf8(services.app_dir() / "icons" / (std::string(size) + ".png")));
    // The place depends on the work areas handed to the callback, so it is worked out when the
    // shell asks for it. The file services and the path are held by value for that moment.
    c.main_window_place = [files = services.platform.files,
                           file = window_place_path_for(services.platform.environment,
                                                        services.edition.appdata_subdir)](
                              const std::vector<shell::Rect>& work_areas) {
        return remembered_place(files, file, work_areas);
    };
    c.web = web_platform_for(services, language);
    return c;
}

}  // namespace zaltor
