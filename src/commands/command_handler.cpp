/*
 * Runs the commands sent by the page: a table links each name to a function that reads its typed
 * arguments, does the work through the services and returns a reply. Argument errors are answered
 * before anything else is done. The API-access commands then take the token from the app's state
 * and find out who holds the backend's port, so that no request carrying the token goes out while
 * another program is found there. The functions keep nothing between calls; what they share lives
 * in the app's state and the stored configuration.
 */
#include "commands/command_handler.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string_view>

#include "backend/backend_process.h"
#include "backend/backend_stop.h"
#include "backend/port_guard.h"
#include "backend/security_token.h"
#include "backend/window_events.h"
#include "commands/api_access.h"
#include "commands/command_args.h"
#include "commands/file_commands.h"
#include "config/config_store.h"
#include "config/edition.h"

namespace zaltor {
namespace {

using commands::ArgReader;
using shell::CommandReply;

// Lives for one command only. It borrows the services and the app, and `args` refers to the
// caller's argument object, so nothing here may be kept after the reply.
struct Call {
    const BackendServices& services;
    shell::App& app;
    ArgReader args;
};

using CommandBody = CommandReply (*)(Call&);

struct Command {
    std::string_view name;
    CommandBody run;
};

// To be used only once call.args.ok() is false; until then the error text is empty.
CommandReply argument_error(const Call& call) {
    return CommandReply::failure(call.args.error());
}

// Every call builds its own copy of the token.
std::optional<std::string> token_of(shell::App& app) {
    auto token = app.state().get<SecurityToken>();
    if (!token) return std::nullopt;
    return token->value;
}

CommandReply no_token() {
    return CommandReply::failure("security token not available");
}

// Who holds the backend's port as an API-access request (which carries the token) is about to go
// out: this run's backend, nobody, or another program.
PeerCheck api_peer(Call& call) {
    // These values are passed on when there is no slot or no child, and mean that this run has no
    // backend.
    int group = 0;
    bool running = false;
    if (auto slot = call.app.state().get<BackendProcess>()) {
        // The lock keeps a stop from taking the child out between the two reads. It is released
        // before backend_peer is called, so the port check does not hold up a stop or a start.
        std::lock_guard lock(slot->mutex);
        if (slot->child) {
            group = slot->child->pid();
            running = !slot->child->exited();
        }
    }
    return backend_peer(call.services.platform, call.services.address.port, group, running);
}

// The HTTP client of the API-access commands: it reaches only this run's backend.
platform::HttpSender api_http(Call& call) {
    return commands::to_backend_only(call.services.platform.http, api_peer(call));
}

CommandReply read_text_file(Call& call) {
    auto path = call.args.text("path");
    // ok() being true means that every argument read so far is present, which is what makes the
    // dereference below valid.
    if (!call.args.ok()) return argument_error(call);
    return commands::read_text_file(call.services.platform, *path);
}

CommandReply write_text_file(Call& call) {
    auto path = call.args.text("path");
    // The content is written from the argument object itself: no copy of a large payload.
    const std::string* content = call.args.text_in_place("content");
    // Until this test has passed, `path` may be an empty optional and `content` a null pointer.
    if (!call.args.ok()) return argument_error(call);
    return commands::write_text_file(call.services.platform, *path, *content);
}

CommandReply set_app_language(Call& call) {
    auto language = call.args.text("language");
    if (!call.args.ok()) return argument_error(call);
    call.services.platform.console.out("[Command] set_app_language: " + *language);
    const ConfigPlaces places = call.services.config_places();
    // Loaded first and changed in one field, so that saving writes the other settings back with
    // their loaded values.
    AppConfig config = load_config(call.services.platform, places);
    config.language = *language;
    if (auto saved = save_config(call.services.platform, places, config); !saved) {
        return CommandReply::failure(saved.error());
    }
    return CommandReply::success();
}

CommandReply get_app_language(Call& call) {
    // Loaded again at each call instead of being remembered, so a language saved by
    // set_app_language is what the next call starts from.
    return CommandReply::success(
        load_config(call.services.platform, call.services.config_places()).language);
}

CommandReply relaunch_app(Call& call) {
    call.services.platform.console.out("[Command] relaunch_app");
    // The page's unsaved work is asked about first; once it lets the window go, the backend is
    // stopped (the new shell needs port 8001 and a backend that holds its own token), the place
    // stored and the executable started anew. A page that keeps the window gets null back and
    // the shell runs on.
    if (const shell::WindowHandle main = call.app.get_window(shell::main_window_label)) {
        quit_from_main(call.services, call.app, *main, shell::CloseWay::relaunch);
        // Reached once the page has been asked, so this reply does not promise a relaunch. Where
        // the page cannot be asked, quit_from_main ends the process and does not return.
        return CommandReply::success();
    }
    // Without a main window there is no page to ask and no place to store. The stop still comes
    // before the relaunch, because the new shell needs the port.
    stop_backend(call.services, call.app);
    (void)call.app.relaunch_self();
    call.app.exit(0);
    return CommandReply::failure("relaunch_app: the process did not end");  // not reached
}

CommandReply get_security_token(Call& call) {
    auto token = token_of(call.app);
    if (!token) return no_token();
    return CommandReply::success(*token);
}

CommandReply get_pending_authorizations(Call& call) {
    auto token = token_of(call.app);
    if (!token) return no_token();
    // Looked up once, so that the refusal and the choice of sender rest on the same finding.
    const PeerCheck peer = api_peer(call);
    // Has to be decided before sending: commands::get_pending_authorizations turns every failed
    // request into an empty list, which would hide from the page that another program holds the
    // port.
    if (auto refused = commands::refused_for(peer)) return *refused;
    return commands::get_pending_authorizations(
        commands::to_backend_only(call.services.platform.http, peer), call.services.address,
        *token);
}

CommandReply resolve_authorization(Call& call) {
    // The reading order decides which error is reported: if `clientId` and `remember` are both
    // missing, the reply names `clientId`.
    auto client_id = call.args.text("clientId");
    auto authorized = call.args.boolean("authorized");
    auto remember = call.args.boolean("remember");
    if (!call.args.ok()) return argument_error(call);
    auto token = token_of(call.app);
    if (!token) return no_token();
    // api_http checks the port only now, so a call turned down for its arguments or for want of a
    // token costs no port check.
    return commands::resolve_authorization(api_http(call), call.services.address, *token,
                                           *client_id, *authorized, *remember);
}

CommandReply get_api_access_config(Call& call) {
    auto token = token_of(call.app);
    if (!token) return no_token();
    return commands::get_api_access_config(api_http(call), call.services.address, *token);
}

CommandReply set_api_access_mode(Call& call) {
    auto mode = call.args.text("mode");
    if (!call.args.ok()) return argument_error(call);
    auto token = token_of(call.app);
    if (!token) return no_token();
    return commands::set_api_access_mode(api_http(call), call.services.address, *token, *mode);
}

CommandReply revoke_api_client(Call& call) {
    auto client_id = call.args.text("clientId");
    if (!call.args.ok()) return argument_error(call);
    auto token = token_of(call.app);
    if (!token) return no_token();
    return commands::revoke_api_client(api_http(call), call.services.address, *token, *client_id);
}

CommandReply is_dev_mode(Call&) {
    return CommandReply::success(false);
}

CommandReply list_known_editions(Call& call) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& info : known_editions(call.services.edition)) list.push_back(to_json(info));
    return CommandReply::success(std::move(list));
}

CommandReply switch_edition(Call& call) {
    (void)call.args.text("editionId");
    // The argument is checked although its value is not used: a missing `editionId` gives the
    // argument error, a well-formed one the text below.
    if (!call.args.ok()) return argument_error(call);
    return CommandReply::failure("switch_edition non disponible en mode release");
}

CommandReply current_edition_info(Call& call) {
    // The qualified name selects the function that takes an edition, not this command of the same
    // name, which takes a Call.
    return CommandReply::success(to_json(zaltor::current_edition_info(call.services.edition)));
}

// A command can be reached only through a row here. Names must be distinct, since the search stops
// at the first match, and each function must have the CommandBody signature.
constexpr Command command_table[] = {
    {"read_text_file", read_text_file},
    {"write_text_file", write_text_file},
    {"set_app_language", set_app_language},
    {"get_app_language", get_app_language},
    {"relaunch_app", relaunch_app},
    {"get_security_token", get_security_token},
    {"get_pending_authorizations", get_pending_authorizations},
    {"resolve_authorization", resolve_authorization},
    {"get_api_access_config", get_api_access_config},
    {"set_api_access_mode", set_api_access_mode},
    {"revoke_api_client", revoke_api_client},
    {"is_dev_mode", is_dev_mode},
    {"list_known_editions", list_known_editions},
    {"switch_edition", switch_edition},
    {"current_edition_info", current_edition_info},
};

}  // namespace

shell::CommandReply handle_command(const BackendServices& services, shell::App& app,
                                   const std::string& command, const nlohmann::json& args) {
    // The comparison is exact, including case.
    const auto* it = std::find_if(std::begin(command_table), std::end(command_table),
                                  [&](const Command& c) { return c.name == command; });
    if (it == std::end(command_table))
        return CommandReply::failure("command " + command + " not found");
    // The name is taken from the table because ArgReader keeps only a view of it, and the table's
    // literals last as long as the program.
    Call call{services, app, ArgReader(it->name, args)};
    return it->run(call);
}

}  // namespace zaltor
