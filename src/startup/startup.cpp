#include "startup/startup.h"

#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include "backend/app_dir.h"
#include "backend/backend_process.h"
#include "backend/supervisor.h"
#include "backend/window_events.h"
#include "commands/command_handler.h"
#include "config/config_store.h"
#include "config/edition.h"
#include "menu/menu_builder.h"
#include "menu/menu_dispatch.h"
#include "platform/console.h"
#include "platform/process.h"
#include "startup/boot_trace.h"
#include "startup/security_token.h"
#include "startup/shell_config.h"

namespace zaltor {

Status setup_shell(shell::App& app) {
    return setup_shell_with(app, fastapi_thread);
}

Status setup_shell_with(shell::App& app, const SupervisorEntry& supervisor) {
    const EditionManifest& edition = current_edition();

    const std::string splash_page = "splash_" + edition.id + ".html";
    console::out("[Splash] Chargement : " + splash_page);

    shell::WindowOptions splash{
        .label = "splashscreen",
        .url = "zaltor://localhost/" + splash_page,
        .title = edition.display_name,
        .width = 500,
        .height = 400,
        .centered = true,
        .visible = true,
        .resizable = false,
        .decorations = false,
        .focus = true,
        .application_menu = false,
    };
    auto splash_window = app.create_window(splash);
    if (!splash_window) return Status::failure(splash_window.error());

    shell::WindowHandle main_window = app.get_window("main");
    if (main_window) {
        if (auto titled = main_window->set_title(edition.display_name); !titled) {
            console::err("[Edition] Echec set_title fenetre principale : " + titled.error());
        }
    }

    auto backend = std::make_shared<BackendProcess>();
    app.state().manage(backend);

    auto token = std::make_shared<SecurityToken>(SecurityToken{generate_security_token()});
    console::out("[Security] Token de securite genere");
    app.state().manage(token);

    const std::string language = load_config().language;
    const std::string network_mode = load_config().network_mode;

    SupervisorInputs inputs{
        .splash = splash_window.value(),
        .main = main_window,
        .language = language,
        .token = token->value,
        .network_mode = network_mode,
        .backend = backend,
    };
    try {
        std::thread(supervisor, std::move(inputs)).detach();
    } catch (const std::system_error&) {
        console::err("failed to spawn thread");
        platform::exit_now(101);
    }
    return Status::success();
}

int run_application(const ShellRunner& run_shell, const InstanceClaimer& claim) {
    start_boot_clock();
    // A closed console must never end the process: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);

    // A second start touches nothing (no trace, no backend, no sweep).
    auto front_requests = std::make_shared<FrontRequests>();
    if (const std::optional<int> done = claim_single_shell(claim, front_requests)) return *done;

    boot_log_path();
    truncate_boot_log();
    boot_trace("boot_trace_init");
    boot_trace("before_load_config");
    const AppConfig config = load_config();
    boot_trace("after_load_config");
    console::out("[Startup] Language: " + config.language);

    shell::ShellParts parts{
        .config = shell_config_for(current_edition(), app_dir()),
        .menu = build_menu(config.language),
        .commands = handle_command,
        .menu_handler = on_menu_choice,
        .window_events = on_window_event,
        .setup =
            [front_requests](shell::App& app) {
                front_requests->attach(app);
                return setup_shell(app);
            },
    };
    Status ran = run_shell(std::move(parts));
    if (ran) return 0;
    console::err("[ERREUR] fatal: the application failed to run: " + ran.error());
    return 101;
}

}  // namespace zaltor
