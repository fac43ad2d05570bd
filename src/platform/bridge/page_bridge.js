// The page side of the shell's bridge: window.zaltor, defined in every document before the
// page's own scripts run. One script for every engine; an engine's transport (transport_*.js
// beside this file) is the only part that differs.
//
// The shell evaluates this function with three arguments:
//   key         the random key of the top-level document's bridge, or null for the script of
//               every frame, which defines a window.zaltor in sub-frames only whose invoke
//               always rejects and whose listen never fires;
//   transport   function (receive, key) that returns a function posting one text to the shell,
//               or null where there is no channel; it may hand `receive` the texts that the shell
//               delivers (an engine that calls window.zaltor.__receive itself ignores it), and
//               may post keyed texts of its own (WebView2's drop message), never letting the
//               key reach the page;
//   notAllowed  the rejection text of a request that may not reach the shell.
//
// The texts ("v" is the version of the envelope; a text of any other version is not read):
//   page -> shell  {"v":1,"id":"...","key":"...","command":"...","args":...}
//                  {"v":1,"key":"...","ready":true}      the bridge can take texts
//                  {"v":1,"key":"...","rest":"<id>"}      the next piece of a value handed apart
//                  {"v":1,"key":"...","part":"<id>","size":<length>,"more":true}<piece>
//                      a call text longer than PIECE, in pieces: each this header and then the
//                      piece as it is, never splitting a surrogate pair; "more" false on the
//                      last, "size" the whole text's length. Where the post answers, the next
//                      piece waits for that answer; other calls wait for the last piece.
//   shell -> page  {"v":1,"id":"...","ok":true,"value":...} | {"v":1,"id":"...","ok":false,
//                  "error":"..."} | {"v":1,"event":"...","payload":"..."}
// A text for the page may come in pieces (receive(piece, more)); the page joins them first.
(function (key, transport, notAllowed) {
  "use strict";
  if (key === null && window.top === window) return;
  var VERSION = 1;

  // Everything the bridge needs from the page's globals, captured before the page's own
  // scripts can change it.
  var toText = String, parse = JSON.parse, stringify = JSON.stringify;
  var define = Object.defineProperty, freeze = Object.freeze, make = Object.create;
  var call = Function.prototype.call;
  var join = call.bind(Array.prototype.join), shift = call.bind(Array.prototype.shift);
  var slice = call.bind(String.prototype.slice), unitAt = call.bind(String.prototype.charCodeAt);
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
  function read(whole) {
    var message;
    try { message = parse(whole); } catch (error) { return null; }
    if (!message || typeof message !== "object" || message.v !== VERSION) return null;
    return message;
  }
  function take(whole, value) {
    var message = read(whole);
    if (!message) return;
    if (typeof message.event === "string") dispatch(message.event, toText(message.payload));
    else if (message.id !== undefined) {
      // A string value the transport handed beside the text, as it is.
      if (typeof value === "string" && message.ok === true) message.value = value;
      settle(message);
    }
  }
  function receive(text, more) {
    pieces[pieces.length] = toText(text);
    if (more) return;
    var whole = pieces.length === 1 ? pieces[0] : join(pieces, "");
    pieces = [];
    take(whole);
  }
  function publish(invoke) {
    var bridge = make(null);
    define(bridge, "invoke", { value: invoke, enumerable: true });
    define(bridge, "listen", { value: listen, enumerable: true });
    define(bridge, "__receive", { value: receive });
    define(window, "zaltor", { value: freeze(bridge), enumerable: true });
  }

  if (key === null) {
    publish(function invoke() { return rejected(notAllowed); });
    return;
  }

  var post = null;
  try { post = transport(receive, key); } catch (error) { post = null; }
  if (typeof post !== "function") post = null;
  var head = "{\"v\":" + VERSION + ",\"key\":" + stringify(toText(key));
  // Request ids start with a random part of this document's own, so an answer meant for an
  // earlier document of the same view never settles a request of this one.
  var random = new Uint32Array(2);
  if (window.crypto && crypto.getRandomValues) crypto.getRandomValues(random);
  var idPrefix = random[0].toString(36) + random[1].toString(36) + "-", counter = 0;
  var PromiseType = Promise, then = call.bind(Promise.prototype.then);

  // A transport that answers on the same trip returns a promise of the reply text, or of
  // {text, value, more} with a string value apart, whose next pieces are asked for while more
  // is true; one that answers later delivers the texts through receive.
  function answered(reply) {
    if (typeof reply === "string") take(reply);
    else if (reply && typeof reply.text === "string") collect(reply.text, [], reply);
  }
  function collect(text, parts, piece) {
    var message = read(text);
    if (!message) return;
    if (!piece || typeof piece.value !== "string") {
      settle({ id: message.id, ok: false, error: "incomplete reply" });
      return;
    }
    parts[parts.length] = piece.value;
    if (piece.more !== true) { take(text, parts.length === 1 ? parts[0] : join(parts, "")); return; }
    var next = null;
    try { next = post(head + ",\"rest\":" + stringify(toText(message.id)) + "}"); }
    catch (error) { next = null; }
    if (next instanceof PromiseType) {
      then(next, function (more) { collect(text, parts, more); }, function () { collect(text, parts); });
    } else {
      collect(text, parts);
    }
  }
  // Call texts up to this length (UTF-16 code units) go in one post; longer ones in pieces, so
  // that no side holds a large argument several times over in one message.
  var PIECE = 1048576;
  var outbox = [], piecing = false;
  function fail(id, error) { settle({ id: id, ok: false, error: error }); }
  function send(message, id) {
    if (!piecing && message.length <= PIECE) {
      var answer = post(message);
      if (answer instanceof PromiseType) then(answer, answered, function () {});
      return;
    }
    outbox[outbox.length] = { id: id, text: message };
    if (!piecing) sendNext();
  }
  function sendNext() {
    while (outbox.length > 0) {
      var next = shift(outbox);
      if (next.text.length > PIECE) { piecing = true; sendPieces(next, 0); return; }
      try { send(next.text, next.id); } catch (error) { fail(next.id, errorText(error)); }
    }
  }
  function sendPieces(entry, at) {
    var text = entry.text;
    for (;;) {
      var end = at + PIECE;
      // A surrogate pair stays whole, so each piece is text of its own.
      if (end >= text.length) end = text.length;
      else if (unitAt(text, end - 1) >= 0xD800 && unitAt(text, end - 1) <= 0xDBFF) end -= 1;
      var more = end < text.length, answer;
      try {
        answer = post(head + ",\"part\":" + stringify(toText(entry.id)) + ",\"size\":" +
                      text.length + ",\"more\":" + (more ? "true" : "false") + "}" +
                      slice(text, at, end));
      } catch (error) {
        fail(entry.id, errorText(error));
        break;
      }
      if (!more) {
        if (answer instanceof PromiseType) then(answer, answered, function () {});
        break;
      }
      at = end;
      if (answer instanceof PromiseType) {
        then(answer, function () { sendPieces(entry, at); },
             function (error) { fail(entry.id, errorText(error)); piecing = false; sendNext(); });
        return;
      }
    }
    piecing = false;
    sendNext();
  }
  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }

  if (post) {
    try { send(head + ",\"ready\":true}"); } catch (error) { post = null; }
  }
  publish(function invoke(command, args) {
    if (!post) return rejected(notAllowed);
    var id = idPrefix + (++counter), message;
    try {
      var argsText = args === undefined ? "{}" : stringify(args);
      if (argsText === undefined) argsText = "null";
      message = head + ",\"id\":\"" + id + "\",\"command\":" + stringify(toText(command)) +
                ",\"args\":" + argsText + "}";
    } catch (error) {
      return rejected(errorText(error));
    }
    return new PromiseType(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      try { send(message, id); } catch (error) { delete pending[id]; reject(errorText(error)); }
    });
  });
})
