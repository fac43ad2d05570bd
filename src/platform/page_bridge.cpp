#include "platform/page_bridge.h"

#include <array>
#include <cstdint>

#include "platform/random.h"
#include "platform/script_text.h"

namespace zaltor::bridge {

namespace {

// The pieces every bridge object shares: the listener table, listen and the event delivery
// used by event_script (window.zaltor.__dispatch, not enumerable). Everything the bridge
// needs from the page's globals is captured before the page's own scripts can change it.
constexpr const char* common_part = R"JS(
  var toText = String, stringify = JSON.stringify, parse = JSON.parse;
  var define = Object.defineProperty, freeze = Object.freeze, make = Object.create;
  var rejected = function (text) { return Promise.reject(text); };
  var listeners = make(null);
  function listen(event, callback) {
    if (typeof callback !== "function") throw new TypeError("listen needs a callback function");
    var name = toText(event);
    var list = listeners[name] || (listeners[name] = []);
    list[list.length] = callback;
  }
  function dispatch(event, payload) {
    var list = listeners[toText(event)];
    if (!list) return;
    list = list.slice();
    for (var i = 0; i < list.length; i++) {
      try { list[i](payload); } catch (error) { setTimeout(function () { throw error; }, 0); }
    }
  }
  function publish(invoke) {
    var bridge = make(null);
    define(bridge, "invoke", { value: invoke, enumerable: true });
    define(bridge, "listen", { value: listen, enumerable: true });
    define(bridge, "__dispatch", { value: dispatch });
    define(window, "zaltor", { value: freeze(bridge), enumerable: true });
  }
)JS";

constexpr const char* top_invoke_part = R"JS(
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers ? handlers[CHANNEL] : undefined;
  var post = channel ? channel.postMessage.bind(channel) : null;
  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }
  publish(function invoke(command, args) {
    if (!post) return rejected(NOT_ALLOWED);
    var message;
    try {
      var argsText = args === undefined ? "{}" : stringify(args);
      if (argsText === undefined) argsText = "null";
      message = "{\"key\":\"" + key + "\",\"command\":" + stringify(toText(command)) +
                ",\"args\":" + argsText + "}";
    } catch (error) {
      return rejected(errorText(error));
    }
    return post(message).then(function (reply) { return parse(reply); },
                              function (error) { throw errorText(error); });
  });
)JS";

constexpr const char* sub_invoke_part = R"JS(
  publish(function invoke() { return rejected(NOT_ALLOWED); });
)JS";

std::string replace_all(std::string text, std::string_view name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        at += value.size();
    }
    return text;
}

std::string with_constants(std::string text) {
    text = replace_all(std::move(text), "NOT_ALLOWED", script_string_literal(not_allowed_error));
    return replace_all(std::move(text), "CHANNEL", script_string_literal(channel_name));
}

}  // namespace

std::string make_key() {
    std::array<std::uint8_t, 32> bytes{};
    platform::secure_random_bytes(bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 0xF];
    }
    return key;
}

std::string top_frame_script(const std::string& key) {
    return with_constants(std::string("(function () {\n  \"use strict\";\n  var key = ") +
                          script_string_literal(key) + ";" + common_part + top_invoke_part +
                          "})();\n");
}

std::string sub_frame_script() {
    return with_constants(
        std::string("(function () {\n  \"use strict\";\n  if (window.top === window) return;") +
        common_part + sub_invoke_part + "})();\n");
}

std::string event_script(const std::string& event, const std::string& payload) {
    return "(function () { var bridge = window.zaltor; "
           "if (bridge && typeof bridge.__dispatch === \"function\") bridge.__dispatch(" +
           script_string_literal(event) + ", " + script_string_literal(payload) +
           "); })(); void 0;";
}

std::optional<Call> parse_call(std::string_view message, std::string_view key) {
    const auto json = nlohmann::json::parse(message, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto k = json.find("key");
    const auto command = json.find("command");
    if (k == json.end() || !k->is_string() || command == json.end() || !command->is_string()) {
        return std::nullopt;
    }
    // Compared in full whatever the first difference, so timing tells nothing of the key.
    const auto& given = k->get_ref<const std::string&>();
    if (given.size() != key.size() || key.empty()) return std::nullopt;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    }
    if (difference != 0) return std::nullopt;
    const auto args = json.find("args");
    return Call{command->get<std::string>(), args == json.end() ? nlohmann::json::object() : *args};
}

bool command_allowed(const shell::ShellConfig& config, const std::string& window_label,
                     const std::string& document_host) {
    return !config.command_window_label.empty() && window_label == config.command_window_label &&
           !config.command_origin_host.empty() && document_host == config.command_origin_host;
}

}  // namespace zaltor::bridge
