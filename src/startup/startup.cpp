/*
 * Takes the shell from the engine check to its run, in a fixed order: engine, single-instance
 * claim, services and trace, configuration, then run_shell with the assembled parts. The set-up
 * hook among those parts calls setup_shell, which creates the splash window, registers the shared
 * objects in the app's state and starts the supervisor on its own thread. The callbacks and that
 * thread share one constant BackendServices, kept alive by shared pointers.
 */
#include "startup/startup.h"

#include <memory>
#include <system_error>
#include <thread>

#include "backend/backend_log.h"
#include "backend/backend_process.h"
#include "backend/page_recovery.h"
#include "backend/security_token.h"
#include "backend/start_failure.h"
#include "backend/supervision.h"
#include "backend/supervisor.h"
#include "backend/window_events.h"
#include "commands/command_handler.h"
#include "config/config_store.h"
#include "config/user_folders.h"
#include "menu/menu_builder.h"
#include "menu/menu_dispatch.h"
#include "startup/engine_refusal.h"
#include "startup/shell_config.h"

namespace zaltor {

// Only a splash window that cannot be created makes the set-up fail. A missing main window is
// passed on to the supervisor as an empty handle, and a title that cannot be set costs only a
// console line.
Status setup_shell(const BackendServices& services, shell::App& app,
                   const SupervisorEntry& supervisor) {
    const EditionManifest& edition = services.edition;
    const platform::Console& console = services.platform.console;

    console.out("[Splash] Chargement : splash_" + edition.id + ".html");
    const shell::WindowOptions splash = splash_window_options(edition);
    auto splash_window = app.create_window(splash);
    if (!splash_window) return Status::failure(splash_window.error());

    shell::WindowHandle main_window = app.get_window(shell::main_window_label);
    if (main_window) {
        if (auto titled = main_window->set_title(edition.display_name); !titled) {
            console.err("[Edition] Echec set_title fenetre principale : " + titled.error());
        }
    }

    // The process and progress objects go both into the app's state and into the supervisor's
    // inputs, so code that holds `app` sees the same objects the supervisor works on.
    auto backend = std::make_shared<BackendProcess>();
    app.state().manage(backend);
    auto progress = std::make_shared<StartProgress>();
    app.state().manage(progress);

    // One token is made for each start. The supervisor receives a copy of its text, and the
    // console line announces it without showing it.
    auto token =
        std::make_shared<SecurityToken>(SecurityToken{generate_security_token(services.platform)});
    console.out("[Security] Token de securite genere");
    app.state().manage(token);

    const std::string language = load_config(services.platform, services.config_places()).language;
    app.state().manage(std::make_shared<MenuLanguage>(MenuLanguage{language}));
    // A load of its own, not a copy of the one above: each load has its own console lines and
    // side effects (a first run writes the defaults), and the start-up sequence asks for both.
    const std::string network_mode =
        load_config(services.platform, services.config_places()).network_mode;

    SupervisorInputs inputs{
        .splash = splash_window.value(),
        .main = main_window,
        .language = language,
        .token = token->value,
        .network_mode = network_mode,
        .backend = backend,
        .progress = progress,
        .backend_log = services.backend_log,
    };
    try {
        // std::thread copies `supervisor` and takes over `inputs`, so neither has to outlive this
        // call. It is detached because nothing joins it, and destroying a joinable std::thread
        // would terminate the process.
        std::thread(supervisor, std::move(inputs)).detach();
    } catch (const std::system_error&) {
        // The set-up still returns success here; the app is asked to exit with status 101 instead.
        console.err("failed to spawn thread");
        app.exit(101);
    }
    return Status::success();
}

int run_application(const platform::Platform& platform, BootTrace& trace) {
    const platform::Console& console = platform.console;

    // An engine that cannot run is reported before anything starts.
    if (platform.check_engine) {
        if (const auto refusal = platform.check_engine()) {
            return refuse_start(platform, trace, *refusal);
        }
    }

    // A second start touches nothing (no trace, no backend, no sweep).
    auto front_requests = std::make_shared<FrontRequests>();
    // Stays empty when the platform offers no claim service; claim_single_shell then lets the
    // start go on without a lock.
    InstanceClaimer claim;
    if (platform.claim_single_instance) {
        claim = [&platform](std::function<void()> on_bring_to_front) {
            return platform.claim_single_instance(
                std::move(on_bring_to_front),
                single_shell_lock_name(config_base_dir(platform.environment)));
        };
    }
    // This has to come before the trace is opened and truncated: otherwise a second start would
    // empty the boot.log of the shell that is already running.
    if (const std::optional<int> done = claim_single_shell(claim, front_requests, console)) {
        return *done;
    }

    // Shared with the handlers and the supervisor thread, which may outlive this call.
    BackendServices resolved = resolve_services(platform, trace);
    // The trace's path is empty until open() has run, and the backend log's path is derived from
    // it, so these two steps cannot be swapped.
    trace.open(platform, resolved.edition.appdata_subdir);
    resolved.backend_log = backend_log_path(trace.path());
    // Made constant only after backend_log is filled in. From here on the object is read from
    // several places, the supervisor thread among them, without a lock.
    const auto shared = std::make_shared<const BackendServices>(std::move(resolved));
    const BackendServices& services = *shared;

    trace.truncate();
    trace.step("boot_trace_init");
    trace.step("before_load_config");
    const AppConfig config = load_config(platform, services.config_places());
    trace.step("after_load_config");
    console.out("[Startup] Language: " + config.language);

    // Each callback that needs the services holds `shared` by value. The report callback refers to
    // the platform's console instead, so the platform must outlive the shell.
    shell::ShellParts parts{
        .config = shell_config_for(services, config.language),
        .menu = build_menu(config.language, services.edition.id),
        .commands =
            [shared](shell::App& app, const std::string& command, const nlohmann::json& args) {
                return handle_command(*shared, app, command, args);
            },
        .menu_handler =
            [shared](shell::App& app, shell::Window& window, const std::string& item_id) {
                on_menu_choice(*shared, app, window, item_id);
            },
        .window_events =
            [shared](shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
                on_window_event(*shared, app, window, event);
            },
        .setup =
            [shared, front_requests](shell::App& app) {
                // Until this line a later start's request finds no app and does nothing. Attaching
                // before setup_shell lets a request that arrives during the set-up reach the
                // splash window once it exists.
                front_requests->attach(app);
                // setup_shell receives the supervisor as a function and only starts it. `app` is
                // captured by reference and used from the detached thread, so it must live as long
                // as that thread does.
                return setup_shell(*shared, app, [shared, &app](SupervisorInputs inputs) {
                    supervise_backend(*shared, app, std::move(inputs));
                });
            },
        .termination = [shared](shell::App& app) { on_termination_request(*shared, app); },
        .outlets = {.open_externally = {},
                    .choose_save_path = {},
                    .report = [&console](std::string_view line) { console.out(line); }},
        .process = platform::process_services(platform),
    };
    Status ran = services.platform.run_shell(std::move(parts));
    if (ran) return 0;
    // Before the set-up hook has started anything, or when it failed: no backend runs yet.
    report_start_failure(services, config.language, ran.error());
    return kStartFailedStatus;
}

}  // namespace zaltor
