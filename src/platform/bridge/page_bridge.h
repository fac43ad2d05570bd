// The page-facing script bridge `window.zaltor`: the scripts that define it in every page
// (their source is platform/bridge/*.js), and the rules that decide what a page's message may
// reach. Platform-neutral: an engine supplies only its transport script, and how a text
// reaches the page (bridge_endpoint.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/bridge/bridge_messages.h"
#include "platform/shell.h"
#include "platform/window/window_labels.h"

namespace zaltor::bridge {

// Name of the native message channel the bridge posts to.
inline constexpr const char* channel_name = "zaltor";

// The rejection text of a request that may not be delivered to the native side.
inline constexpr const char* not_allowed_error = "not allowed";

// The one request the shell's own splash page may make: close its window, as the user would.
// Only the shell's embedded page (<asset scheme>://localhost/) in the top-level document of
// the splash window may make it; from the main window's front end it is a command like any
// other, which the command handler answers as unknown.
inline constexpr const char* close_request_command = "close_window";

// The operating system's secure random source (the platform object's random_bytes).
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;

// A new random key (hex), drawn from `random`, that only the top-level document's bridge holds;
// messages without it are refused.
std::string make_key(const RandomBytes& random);

// Script for top-level documents, run before the page's own scripts: defines window.zaltor
// (platform/bridge/page_bridge.js) holding `key`, posting through `transport`: the engine's
// transport script (transport_script), or empty for a bridge with no channel (invoke rejects;
// the shell may still deliver texts).
std::string top_frame_script(const std::string& key, std::string_view transport);

// The transport script of the engine named `engine` (platform/bridge/transport_<engine>.js);
// empty when there is none.
std::string_view transport_script(std::string_view engine);

// Script for every document: in sub-frames it defines a window.zaltor whose invoke always
// rejects with not_allowed_error (and whose listen never fires); in the top frame it does
// nothing.
std::string sub_frame_script();

// Body of a function with the argument `text` (and `more`: further pieces follow) that
// hands one delivered text, or one piece of it, to the page's bridge.
std::string receive_function_body();

// Where a message came from: the window and the committed address of its top-level document.
struct Sender {
    std::string window_label;
    std::string scheme;
    std::string host;
};

// What a request from `sender` reaches.
enum class Route { refused, command, close_window };
Route route(const shell::ShellConfig& config, const Sender& sender, const std::string& command);

// What requests from one sender may reach, whatever they name: decided where the sender is
// known, for a request read elsewhere.
struct SenderRights {
    bool own_splash = false;  // the shell's own splash page: its close request only
    bool commands = false;    // the command handler
};
SenderRights rights_of(const shell::ShellConfig& config, const Sender& sender);
Route route(const SenderRights& rights, const std::string& command);

// Whether commands from the top-level document at `document_host` in the window `window_label`
// reach the command handler.
bool command_allowed(const shell::ShellConfig& config, const std::string& window_label,
                     const std::string& document_host);

}  // namespace zaltor::bridge
