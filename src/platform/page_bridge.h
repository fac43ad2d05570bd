// The page-facing script bridge `window.zaltor`: the scripts that define it, the scripts that
// deliver events to it, and the rules that decide whether a page's command is delivered.
// Platform-neutral text and logic; the GTK shell installs the scripts and carries messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell.h"

namespace zaltor::bridge {

// Name of the native message channel the bridge posts to.
inline constexpr const char* channel_name = "zaltor";

// The rejection text of a command that may not be delivered to the native side.
inline constexpr const char* not_allowed_error = "not allowed";

// A new random key (hex) that only the top-level document's bridge holds; messages without it
// are refused.
std::string make_key();

// Script for top-level documents, run before the page's own scripts: defines window.zaltor
// with invoke (posting {key, command, args} as JSON text on the channel) and listen.
std::string top_frame_script(const std::string& key);

// Script for every document: in sub-frames it defines a window.zaltor whose invoke always
// rejects with not_allowed_error (and whose listen never fires); in the top frame it does
// nothing.
std::string sub_frame_script();

// Script that delivers `event` with `payload` to the page's listeners of that event.
std::string event_script(const std::string& event, const std::string& payload);

// A command call as posted by the top-level bridge.
struct Call {
    std::string command;
    nlohmann::json args;
};

// The call in `message` when it is well-formed JSON text carrying exactly `key`; nothing
// otherwise (a forged, keyless or malformed message).
std::optional<Call> parse_call(std::string_view message, std::string_view key);

// Whether commands from the top-level document at `document_host` in the window `window_label`
// reach the command handler.
bool command_allowed(const shell::ShellConfig& config, const std::string& window_label,
                     const std::string& document_host);

}  // namespace zaltor::bridge
