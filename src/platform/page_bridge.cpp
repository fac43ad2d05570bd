/*
 * Builds the scripts that publish window.zaltor in a page, and answers the messages those scripts
 * post back. A key from make_key is written into the top frame's script, which repeats it in each
 * message; handle_message parses the text with that key, lets route decide from the sender's
 * window, scheme and host, and runs the matching callback. The reply carries the id of the call,
 * by which the script finds the promise to settle. Replies and events that come later enter the
 * page through the code of receive_function_body.
 */
#include "platform/page_bridge.h"

#include <array>
#include <cstdint>
#include <exception>

#include "platform/random.h"
#include "platform/script_text.h"

namespace zaltor::bridge {

namespace {

// The pieces every bridge object shares: the listener table with the events kept for names
// nobody listens to yet, listen, and receive (window.zaltor.__receive, not enumerable), which
// takes the texts the shell delivers. Everything the bridge needs from the page's globals is
// captured before the page's own scripts can change it.
constexpr const char* common_part = R"JS(
  var toText = String, parse = JSON.parse, stringify = JSON.stringify;
  var define = Object.defineProperty, freeze = Object.freeze, make = Object.create;
  var call = Function.prototype.call;
  var join = call.bind(Array.prototype.join), shift = call.bind(Array.prototype.shift);
  var later = typeof queueMicrotask === "function" ? queueMicrotask : function (f) { setTimeout(f, 0); };
  var rejected = function (text) { return Promise.reject(text); };
  var KEPT_PER_EVENT = 64;
  var listeners = make(null), kept = make(null), pending = make(null), pieces = [];
  function report(error) { setTimeout(function () { throw error; }, 0); }
  function run(callback, payload) {
    try { callback(payload); } catch (error) { report(error); }
  }
  function listen(event, callback) {
    if (typeof callback !== "function") throw new TypeError("listen needs a callback function");
    var name = toText(event);
    var list = listeners[name];
    if (list) { list[list.length] = callback; return; }
    listeners[name] = [callback];
    var early = kept[name];
    if (!early) return;
    delete kept[name];
    // The events that came before anyone listened, in order, to this first listener, before
    // any event that comes later.
    later(function () { for (var i = 0; i < early.length; i++) run(callback, early[i]); });
  }
  function dispatch(event, payload) {
    var name = toText(event), list = listeners[name];
    if (!list) {
      var early = kept[name] || (kept[name] = []);
      early[early.length] = payload;
      if (early.length > KEPT_PER_EVENT) shift(early);
      return;
    }
    list = list.slice();
    for (var i = 0; i < list.length; i++) run(list[i], payload);
  }
  function settle(message) {
    var id = toText(message.id), entry = pending[id];
    if (!entry) return;
    delete pending[id];
    if (message.ok === true) entry.resolve(message.value);
    else entry.reject(toText(message.error));
  }
  function receive(text, more) {
    pieces[pieces.length] = toText(text);
    if (more) return;
    var whole = pieces.length === 1 ? pieces[0] : join(pieces, "");
    pieces = [];
    take(whole);
  }
  function take(whole, value) {
    var message;
    try { message = parse(whole); } catch (error) { return; }
    if (!message || typeof message !== "object") return;
    if (typeof message.event === "string") dispatch(message.event, toText(message.payload));
    else if (message.id !== undefined) {
      // A string value the transport handed beside the text, as it is.
      if (typeof value === "string" && message.ok === true) message.value = value;
      settle(message);
    }
  }
  function publish(invoke) {
    var bridge = make(null);
    define(bridge, "invoke", { value: invoke, enumerable: true });
    define(bridge, "listen", { value: listen, enumerable: true });
    define(bridge, "__receive", { value: receive });
    define(window, "zaltor", { value: freeze(bridge), enumerable: true });
  }
)JS";

// Request ids start with a random part of this document's own, so an answer meant for an
// earlier document of the same view never settles a request of this one.
constexpr const char* top_invoke_part = R"JS(
  var post = (function () { try { return POST_TEXT; } catch (error) { return null; } })();
  var random = new Uint32Array(2);
  if (window.crypto && crypto.getRandomValues) crypto.getRandomValues(random);
  var idPrefix = random[0].toString(36) + random[1].toString(36) + "-", counter = 0;
  var PromiseType = Promise, then = call.bind(Promise.prototype.then);
  // A transport that answers on the same trip returns a promise of the reply text, or of
  // {text, value, more} with a string value apart, whose next pieces are asked for while more
  // is true; one that answers later delivers the texts through __receive.
  function answered(reply) {
    if (typeof reply === "string") take(reply);
    else if (reply && typeof reply.text === "string") collect(reply.text, [], reply);
  }
  function collect(text, parts, piece) {
    if (!piece || typeof piece.value !== "string") {
      var message;
      try { message = parse(text); } catch (error) { return; }
      settle({ id: message.id, ok: false, error: "incomplete reply" });
      return;
    }
    parts[parts.length] = piece.value;
    if (piece.more !== true) { take(text, parts.length === 1 ? parts[0] : join(parts, "")); return; }
    var id;
    try { id = parse(text).id; } catch (error) { return; }
    var next = null;
    try { next = post("{\"key\":\"" + key + "\",\"rest\":" + stringify(toText(id)) + "}"); }
    catch (error) { next = null; }
    if (next instanceof PromiseType) {
      then(next, function (more) { collect(text, parts, more); }, function () { collect(text, parts); });
    } else {
      collect(text, parts);
    }
  }
  function send(message) {
    var answer = post(message);
    if (answer instanceof PromiseType) then(answer, answered, function () {});
  }
  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }
  if (post) {
    try { send("{\"key\":\"" + key + "\",\"ready\":true}"); } catch (error) { post = null; }
  }
  publish(function invoke(command, args) {
    if (!post) return rejected(NOT_ALLOWED);
    var id = idPrefix + (++counter), message;
    try {
      var argsText = args === undefined ? "{}" : stringify(args);
      if (argsText === undefined) argsText = "null";
      message = "{\"id\":\"" + id + "\",\"key\":\"" + key + "\",\"command\":" +
                stringify(toText(command)) + ",\"args\":" + argsText + "}";
    } catch (error) {
      return rejected(errorText(error));
    }
    return new PromiseType(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      try { send(message); } catch (error) { delete pending[id]; reject(errorText(error)); }
    });
  });
)JS";

// A frame inside the page still gets an invoke function, so a call there ends in a rejected
// promise with the usual error text instead of a TypeError for a missing function.
constexpr const char* sub_invoke_part = R"JS(
  publish(function invoke() { return rejected(NOT_ALLOWED); });
)JS";

// Replaces every occurrence in one pass from left to right. The name must not be empty, since an
// empty one is found at every position.
std::string replace_all(std::string text, std::string_view name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        // Continues behind the inserted text, so a value that itself contains the name is not
        // replaced again and the loop ends: replacing "A" by "AA" in "A-A" gives "AA-AA".
        at += value.size();
    }
    return text;
}

// Runs over the assembled script, so the name is also replaced inside any text inserted earlier,
// such as the post expression of the top frame.
std::string with_constants(std::string text) {
    return replace_all(std::move(text), "NOT_ALLOWED", script_string_literal(not_allowed_error));
}

}  // namespace

// Turns 32 random bytes into 64 lowercase hex digits. The top frame's script joins the key into
// its JSON messages without escaping, which works because hex digits need none; another alphabet
// would have to keep that property.
std::string make_key() {
    std::array<std::uint8_t, 32> bytes{};
    platform::secure_random_bytes(bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (auto b : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        key += hex[b >> 4];
        key += hex[b & 0xF];
    }
    return key;
}

// post_text must be a JavaScript expression that yields the function for posting a message. If
// evaluating it throws, the script keeps null in its place and every invoke is rejected. The order
// of the parts matters: the key and the common part come first because the invoke part sends its
// ready message with the key as soon as it runs.
std::string top_frame_script(const std::string& key, const std::string& post_text) {
    return with_constants(std::string("(function () {\n  \"use strict\";\n  var key = ") +
                          script_string_literal(key) + ";" + common_part +
                          replace_all(top_invoke_part, "POST_TEXT", post_text) + "})();\n");
}

std::string sub_frame_script() {
    // The early return leaves the top window untouched, so this script can be injected into every
    // frame without defining window.zaltor a second time beside the top frame's script.
    return with_constants(
        std::string("(function () {\n  \"use strict\";\n  if (window.top === window) return;") +
        common_part + sub_invoke_part + "})();\n");
}

// The body of a function whose parameters must be called text and more. While more is true the
// page only stores the piece; the call with a false more joins the pieces and handles the whole
// message. In a document without the bridge the text is dropped.
std::string receive_function_body() {
    return "var bridge = window.zaltor;\n"
           "if (bridge && typeof bridge.__receive === \"function\") bridge.__receive(text, more);";
}

// Decides by the sender first and the command second. The splash page can do nothing but ask for
// its window to be closed, even if the configuration named its window as the command window.
Route route(const shell::ShellConfig& config, const Sender& sender, const std::string& command) {
    // An empty configured scheme must not count as a match, or a sender without a scheme would
    // pass for the splash page.
    const bool own_splash = sender.window_label == shell::splash_window_label &&
                            !config.asset_scheme.empty() && sender.scheme == config.asset_scheme &&
                            sender.host == "localhost";
    if (own_splash) return command == close_request_command ? Route::close_window : Route::refused;
    // For every other page the close request is a name like any other: the front end of the
    // main window has it answered by the command handler, which does not know it.
    return command_allowed(config, sender.window_label, sender.host) ? Route::command
                                                                     : Route::refused;
}

bool command_allowed(const shell::ShellConfig& config, const std::string& window_label,
                     const std::string& document_host) {
    // Both settings must be filled in, so an empty configuration allows nobody, not even a sender
    // whose label and host are empty too. The comparisons are exact, including letter case.
    return !config.command_window_label.empty() && window_label == config.command_window_label &&
           !config.command_origin_host.empty() && document_host == config.command_origin_host;
}

std::optional<ReplyText> handle_message(const shell::ShellConfig& config, std::string_view key,
                                        const Sender& sender, std::string_view text,
                                        const Requests& requests) {
    auto message = parse_message(text, key);
    // Text that does not parse with this key gets no reply at all, not even an error.
    if (!message) return std::nullopt;
    return handle_message(config, sender, std::move(*message), requests);
}

// Takes a message that is already parsed. Only a call produces a reply, and it produces one on
// every path that returns, refused or not, because the page's promise stays pending until an
// answer with its id arrives.
std::optional<ReplyText> handle_message(const shell::ShellConfig& config, const Sender& sender,
                                        Message message, const Requests& requests) {
    if (message.kind == Message::Kind::ready) {
        if (requests.ready) requests.ready();
        return std::nullopt;
    }
    if (message.kind != Message::Kind::call) return std::nullopt;
    Call& call = message.call;
    // Starts as the refusal, so a refused route and a callback that is not set both give the page
    // the same error without further code.
    shell::CommandReply answer = shell::CommandReply::failure(not_allowed_error);
    switch (route(config, sender, call.command)) {
        case Route::refused:
            break;
        case Route::close_window:
            if (requests.close_window) {
                requests.close_window();
                answer = shell::CommandReply::success();
            }
            break;
        case Route::command:
            if (!requests.command) break;
            // A standard exception from the handler becomes the error text the page receives.
            // Other exception types, and those thrown by the ready and close_window callbacks,
            // pass on to the caller.
            try {
                answer = requests.command(call);
            } catch (const std::exception& e) {
                answer = shell::CommandReply::failure(e.what());
            }
            break;
    }
    // The id is moved out only now, after the command handler has used the call.
    return ReplyText(std::move(call.id), std::move(answer));
}

}  // namespace zaltor::bridge
