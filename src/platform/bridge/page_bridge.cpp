/*
 * Builds the scripts that define the bridge in a page and decides what a page's request may reach.
 * Both frame scripts wrap the same embedded function and differ only in the key and transport
 * passed to it. Routing takes two steps: the sender's window, scheme and host give its rights,
 * then the rights and the command name give the route.
 */
#include "platform/bridge/page_bridge.h"

#include <array>
#include <cstdint>

#include "platform/bridge/bridge_scripts.h"
#include "platform/bridge/script_text.h"

namespace zaltor::bridge {

namespace {

// The bridge's function applied to its arguments (the transport given as script source).
std::string bridge_call(std::string_view key, std::string_view transport) {
    std::string script;
    const std::string_view bridge = embedded_script("page_bridge");
    script.reserve(bridge.size() + transport.size() + 160);
    script += '(';
    script += bridge;
    // The line feed keeps a line comment at the end of the embedded source from swallowing the
    // closing parenthesis.
    script += "\n)(";
    // The key goes in as script source too, so a caller with plain text must quote it first, as
    // top_frame_script does.
    script += key;
    script += ", ";
    script += transport;
    script += ", ";
    script += script_string_literal(not_allowed_error);
    script += ");\n";
    return script;
}

}  // namespace

std::string make_key(const RandomBytes& random) {
    // Each byte gives two digits, high half first: 0xA7 becomes "a7", and the 32 bytes a key of 64
    // characters.
    std::array<std::uint8_t, 32> bytes{};
    random(bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 0xF];
    }
    return key;
}

std::string top_frame_script(const std::string& key, std::string_view transport) {
    // No channel: a transport that posts nowhere.
    return bridge_call(script_string_literal(key),
                       transport.empty() ? "(function () { return null; })" : transport);
}

std::string_view transport_script(std::string_view engine) {
    // The empty result is what top_frame_script takes as having no channel.
    if (engine.empty()) return {};
    return embedded_script(std::string("transport_") + std::string(engine));
}

std::string sub_frame_script() {
    return bridge_call("null", "null");
}

std::string receive_function_body() {
    return "var bridge = window.zaltor;\n"
           "if (bridge && typeof bridge.__receive === \"function\") bridge.__receive(text, more);";
}

Route route(const shell::ShellConfig& config, const Sender& sender, const std::string& command) {
    return route(rights_of(config, sender), command);
}

SenderRights rights_of(const shell::ShellConfig& config, const Sender& sender) {
    // An empty configured scheme matches no sender, not even one whose own scheme is empty.
    const bool own_splash = sender.window_label == shell::splash_window_label &&
                            !config.asset_scheme.empty() && sender.scheme == config.asset_scheme &&
                            sender.host == "localhost";
    // The splash page gets no commands even when the configuration names its window and host for
    // them.
    return {.own_splash = own_splash,
            .commands = !own_splash && command_allowed(config, sender.window_label, sender.host)};
}

Route route(const SenderRights& rights, const std::string& command) {
    if (rights.own_splash)
        return command == close_request_command ? Route::close_window : Route::refused;
    // For every other page the close request is a name like any other: the front end of the
    // main window has it answered by the command handler, which does not know it.
    return rights.commands ? Route::command : Route::refused;
}

bool command_allowed(const shell::ShellConfig& config, const std::string& window_label,
                     const std::string& document_host) {
    // An empty label or host in the configuration turns commands off for every sender.
    return !config.command_window_label.empty() && window_label == config.command_window_label &&
           !config.command_origin_host.empty() && document_host == config.command_origin_host;
}

}  // namespace zaltor::bridge
