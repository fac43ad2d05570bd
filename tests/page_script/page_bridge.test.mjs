// The page side of the bridge, run in Node.js as the shell installs it, against each engine's
// transport: the same table of envelopes for both.
//
//   WebKitGTK  the page posts on window.webkit.messageHandlers.zaltor, whose promise is the
//              shell's answer on the same trip (a text, or {text, value, more} with a string
//              value apart, its next pieces asked for with rest requests); the shell hands its
//              own texts to the page through the receive function body, piece by piece.
//   WebView2   the page posts on window.chrome.webview, which answers nothing; every text of
//              the shell arrives as a web message, "+" before a piece with more to follow and
//              "." before the last.
//
// ZALTOR_PRINT_BRIDGE_SCRIPTS names the program that prints the scripts (print_bridge_scripts).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { webcrypto } from "node:crypto";
import vm from "node:vm";

const KEY = "k".repeat(64);
const tool = process.env.ZALTOR_PRINT_BRIDGE_SCRIPTS;
assert.ok(tool, "ZALTOR_PRINT_BRIDGE_SCRIPTS names the script printer");
const scripts = JSON.parse(execFileSync(tool, [KEY], { encoding: "utf8" }));

// Lets every promise job and timer of zero delay run.
const settled = () => new Promise((resolve) => setTimeout(resolve, 5));

// One document in a view: its own global, the bridge's scripts run in it as at document start.
// `shell(message, answer)` sees every text the page posts, read; `answer` is the same-trip
// answer (WebKitGTK only; called at most once).
class Document {
  constructor(transport, { top = true, channel = true, withObjects = true, shell = () => {} } = {}) {
    this.transport = transport;
    this.posted = [];
    this.messageListeners = [];
    // The window's listeners (name -> [listener]), and what went with additional objects.
    this.windowListeners = {};
    this.postedWithObjects = [];
    const sandbox = { setTimeout, clearTimeout, queueMicrotask, crypto: webcrypto };
    sandbox.Event = function Event() {};
    sandbox.Event.prototype.preventDefault = function () { this.defaultPrevented = true; };
    sandbox.addEventListener = (name, listener) => {
      (this.windowListeners[name] ||= []).push(listener);
    };
    sandbox.window = sandbox;
    sandbox.top = top ? sandbox : {};
    this.context = vm.createContext(sandbox);
    this.window = sandbox;
    const PagePromise = vm.runInContext("Promise", this.context);
    // Pieces of a long call text, as the shell joins them: `pieces` keeps each header and the
    // length of its piece; a piece before the last is answered with nothing, when `paced`
    // says (WebKitGTK).
    this.pieces = [];
    this.joined = "";
    this.paced = (answer) => answer(undefined);
    const post = (text) => {
      const header = pieceHeader(text);
      if (header) {
        const piece = text.slice(header.length);
        this.pieces.push({ ...header.fields, length: piece.length, piece });
        this.joined += piece;
        if (header.fields.more) {
          if (transport === "webview2") return undefined;
          return new PagePromise((resolve) => this.paced(resolve));
        }
        text = this.joined;
        this.joined = "";
      }
      this.posted.push(JSON.parse(text));
      if (transport === "webview2") {
        shell(JSON.parse(text), null);
        return undefined;
      }
      return new PagePromise((resolve) => shell(JSON.parse(text), resolve));
    };
    if (channel && transport === "webkit") {
      sandbox.webkit = { messageHandlers: { zaltor: { postMessage: post } } };
    }
    if (channel && transport === "webview2") {
      sandbox.chrome = {
        webview: {
          postMessage: post,
          ...(withObjects && {
            postMessageWithAdditionalObjects: (text, objects) => {
              this.postedWithObjects.push({ message: JSON.parse(text), objects });
            },
          }),
          addEventListener: (name, listener) => {
            if (name === "message") this.messageListeners.push(listener);
          },
        },
      };
    }
    if (top) vm.runInContext(scripts[transport], this.context);
    vm.runInContext(scripts.frame, this.context);
    this.receiveBody = vm.runInContext(
      "(function (text, more) {" + scripts.receive + "})", this.context);
  }

  get bridge() {
    return this.window.zaltor;
  }

  // A text of the shell handed over in `count` pieces, as the engine delivers texts.
  deliver(text, count = 1) {
    const size = Math.ceil(text.length / count) || 1;
    for (let at = 0; at < text.length || at === 0; at += size) {
      const piece = text.slice(at, at + size);
      const more = at + size < text.length;
      if (this.transport === "webview2") {
        for (const listener of this.messageListeners) listener({ data: (more ? "+" : ".") + piece });
      } else {
        this.receiveBody(piece, more);
      }
      if (!more) break;
    }
  }

  invoke(command, args) {
    return this.bridge.invoke(command, args);
  }
}

// The header of a piece of a call text ({"v":1,"key":...,"part":...} and the piece at once
// after it), or null for a whole text.
function pieceHeader(text) {
  const end = text.indexOf("}");
  if (end < 0) return null;
  try {
    const fields = JSON.parse(text.slice(0, end + 1));
    return typeof fields.part === "string" ? { fields, length: end + 1 } : null;
  } catch (error) {
    return null;
  }
}

// What a page's promise came to, or "pending" (values taken out of the page's realm).
async function outcome(promise) {
  let result = "pending";
  const plain = (value) => (value === undefined ? value : JSON.parse(JSON.stringify(value)));
  promise.then((value) => { result = { value: plain(value) }; },
               (error) => { result = { error: typeof error === "string" ? error : String(error) }; });
  await settled();
  return result;
}

// The shell's answer to a call: on WebKitGTK on the same trip, a string value apart in
// `pieces` pieces (through rest requests); on WebView2 as a delivered text in `pieces` pieces.
function answerCall(doc, message, answer, reply, { pieces = 1 } = {}) {
  const envelope = { v: 1, id: message.id, ...reply };
  if (doc.transport === "webview2") return doc.deliver(JSON.stringify(envelope), pieces);
  if (pieces === 1 || typeof reply.value !== "string") return answer(JSON.stringify(envelope));
  const { value, ...rest } = envelope;
  const size = Math.ceil(value.length / pieces);
  const parts = [];
  for (let at = 0; at < value.length; at += size) parts.push(value.slice(at, at + size));
  doc.rest = () => {
    const next = parts.shift();
    return { value: next, more: parts.length > 0 };
  };
  const first = parts.shift();
  answer({ text: JSON.stringify(rest), value: first, more: parts.length > 0 });
}

// A shell that answers calls with `reply(message)` (null: no answer yet) and rest requests from
// the document's kept pieces.
function answeringShell(reply, options) {
  const shell = (message, answer) => {
    if (message.ready) return answer && answer(undefined);
    if (message.rest !== undefined) return answer(shell.doc.rest());
    const given = reply(message);
    if (given) answerCall(shell.doc, message, answer, given, options);
    else shell.waiting.push({ message, answer });
  };
  shell.waiting = [];
  return shell;
}

function openDocument(transport, reply, options = {}) {
  const shell = answeringShell(reply, options);
  const doc = new Document(transport, { ...options, shell });
  shell.doc = doc;
  return { doc, shell };
}

const largeText = "a\"b\\c\n" + "x".repeat(5000) + "é😀\u2028</script>";

const table = [
  {
    name: "a call and its reply",
    async run(transport) {
      const { doc } = openDocument(transport, (m) =>
        m.command === "echo" ? { ok: true, value: m.args } : { ok: false, error: "no " + m.command });
      assert.deepEqual(await outcome(doc.invoke("echo", { a: [1, "é"] })), { value: { a: [1, "é"] } });
      assert.deepEqual(await outcome(doc.invoke("other")), { error: "no other" });
      const call = doc.posted.find((m) => m.command === "echo");
      assert.equal(call.v, 1);
      assert.equal(call.key, KEY);
      assert.deepEqual(doc.posted.find((m) => m.command === "other").args, {});
      // Arguments that cannot be written as JSON reject at once and post nothing.
      const cyclic = {};
      cyclic.self = cyclic;
      const before = doc.posted.length;
      assert.ok((await outcome(doc.invoke("echo", cyclic))).error);
      assert.equal(doc.posted.length, before);
    },
  },
  {
    name: "a reply in pieces",
    async run(transport) {
      const { doc } = openDocument(transport, (m) => ({ ok: true, value: m.args.text }), { pieces: 4 });
      assert.deepEqual(await outcome(doc.invoke("echo", { text: largeText })), { value: largeText });
      // An event's text in pieces joins the same way, on every engine.
      const heard = [];
      doc.bridge.listen("big", (payload) => heard.push(payload));
      doc.deliver(JSON.stringify({ v: 1, event: "big", payload: largeText }), 7);
      await settled();
      assert.deepEqual(heard, [largeText]);
    },
  },
  {
    name: "a long call in pieces",
    async run(transport) {
      const { doc, shell } = openDocument(transport, (m) =>
        m.command === "slow" ? null : { ok: true, value: m.command === "write" ? m.args.content.length : m.command });
      // Surrogate pairs at every place, so that some piece would end inside one.
      for (const content of ["😀".repeat(1300000), "a" + "😀".repeat(1300000) + "\"\\\n"]) {
        doc.pieces = [];
        const held = [];
        doc.paced = (answer) => held.push(answer);
        const written = doc.invoke("write", { content, path: "p" });
        // A call made meanwhile waits for the last piece.
        const after = doc.invoke("after");
        await settled();
        if (transport === "webkit") {
          // Each piece waits for the answer to the one before.
          assert.equal(doc.pieces.length, 1);
          while (held.length > 0) { held.shift()(undefined); await settled(); }
        }
        const commands = doc.posted.slice(-2).map((m) => m.command);
        assert.deepEqual(commands, ["write", "after"]);
        assert.deepEqual(await outcome(written), { value: content.length });
        assert.deepEqual(await outcome(after), { value: "after" });
        const pieces = doc.pieces;
        assert.ok(pieces.length >= 3);
        const whole = pieces.map((p) => p.piece).join("");
        const longest = Math.max(...pieces.map((p) => p.length));
        assert.deepEqual(JSON.parse(whole).args, { content, path: "p" });
        for (const [i, p] of pieces.entries()) {
          assert.equal(p.key, KEY);
          assert.equal(p.v, 1);
          assert.equal(p.size, whole.length);
          assert.equal(p.more, i < pieces.length - 1);
          // Full but for a pair kept whole, and the last.
          if (p.more) assert.ok(p.length >= longest - 1);
          const last = p.piece.charCodeAt(p.piece.length - 1);
          assert.ok(!(last >= 0xd800 && last <= 0xdbff), "a piece ends inside a surrogate pair");
        }
      }
      // A short call still goes whole.
      const before = doc.pieces.length;
      assert.deepEqual(await outcome(doc.invoke("short")), { value: "short" });
      assert.equal(doc.pieces.length, before);
      assert.equal(shell.waiting.length, 0);
    },
  },
  {
    name: "events before a listener",
    async run(transport) {
      const { doc } = openDocument(transport, () => null);
      const event = (name, payload) => doc.deliver(JSON.stringify({ v: 1, event: name, payload }));
      event("status", "one");
      event("status", "two");
      for (let i = 0; i < 70; i++) event("flood", String(i));
      const heard = [];
      doc.bridge.listen("status", (payload) => heard.push("first " + payload));
      // The shell's next text comes in a task of its own, after the page's promise jobs.
      await null;
      event("status", "three");
      doc.bridge.listen("status", (payload) => heard.push("second " + payload));
      await settled();
      event("status", "four");
      // The kept events go to the first listener, in order, before the later ones.
      assert.deepEqual(heard, ["first one", "first two", "first three", "first four", "second four"]);
      const flood = [];
      doc.bridge.listen("flood", (payload) => flood.push(payload));
      await settled();
      assert.equal(flood.length, 64);
      assert.equal(flood[0], "6");
      assert.equal(flood[63], "69");
      // A listener that throws does not keep the others from hearing.
      const after = [];
      doc.bridge.listen("x", () => { throw new Error("listener fails"); });
      doc.bridge.listen("x", (payload) => after.push(payload));
      const reported = [];
      doc.window.setTimeout = (f) => setTimeout(() => { try { f(); } catch (e) { reported.push(e.message); } }, 0);
      event("x", "p");
      await settled();
      assert.deepEqual(after, ["p"]);
      assert.deepEqual(reported, ["listener fails"]);
    },
  },
  {
    name: "a new document",
    async run(transport) {
      const first = openDocument(transport, () => null);
      const asked = first.doc.invoke("slow");
      await settled();
      assert.deepEqual(first.doc.posted[0], { v: 1, key: KEY, ready: true });
      const old = first.shell.waiting.find((w) => w.message.command === "slow");

      const second = openDocument(transport, () => null);
      assert.deepEqual(second.doc.posted[0], { v: 1, key: KEY, ready: true });
      const mine = second.doc.invoke("slow");
      await settled();
      const current = second.shell.waiting.find((w) => w.message.command === "slow");
      // Each document numbers its requests from a random start of its own.
      assert.notEqual(old.message.id, current.message.id);
      // The old document's answer, handed to the new one, settles nothing there.
      second.doc.deliver(JSON.stringify({ v: 1, id: old.message.id, ok: true, value: "stale" }));
      assert.equal(await outcome(mine), "pending");
      answerCall(second.doc, current.message, current.answer, { ok: true, value: "fresh" });
      assert.deepEqual(await outcome(mine), { value: "fresh" });
      assert.equal(await outcome(asked), "pending");
    },
  },
  {
    name: "a frame's script without the key",
    async run(transport) {
      const frame = new Document(transport, { top: false });
      assert.deepEqual(await outcome(frame.invoke("echo", {})), { error: scripts.notAllowed });
      assert.deepEqual(frame.posted, []);
      assert.ok(!JSON.stringify(Object.keys(frame.window)).includes(KEY));
      assert.ok(!vm.runInContext("String(window.zaltor.invoke) + String(window.zaltor.listen)",
                                 frame.context).includes(KEY));
      // The frame script leaves the top-level document's bridge alone, and the bridge cannot
      // be replaced by the page.
      const { doc } = openDocument(transport, (m) => ({ ok: true, value: m.command }));
      const bridge = doc.bridge;
      assert.throws(() => vm.runInContext("'use strict'; window.zaltor = {}", doc.context));
      assert.equal(doc.bridge, bridge);
      assert.deepEqual(await outcome(doc.invoke("c")), { value: "c" });
      // A top-level document without the engine's channel has a bridge that only refuses.
      const alone = new Document(transport, { channel: false });
      assert.deepEqual(await outcome(alone.invoke("c")), { error: scripts.notAllowed });
      // Nor does one given no transport, which still takes the shell's texts.
      const bare = new Document("none");
      assert.deepEqual(await outcome(bare.invoke("c")), { error: scripts.notAllowed });
      const heard = [];
      bare.bridge.listen("e", (payload) => heard.push(payload));
      bare.deliver(JSON.stringify({ v: 1, event: "e", payload: "p" }));
      await settled();
      assert.deepEqual(heard, ["p"]);
    },
  },
  {
    name: "a malformed text",
    async run(transport) {
      const { doc, shell } = openDocument(transport, () => null);
      const heard = [];
      doc.bridge.listen("e", (payload) => heard.push(payload));
      const asked = doc.invoke("c");
      await settled();
      const { message } = shell.waiting[0];
      for (const text of ["not json", "", "null", "[1]", "\"e\"", "{}",
                          JSON.stringify({ event: "e", payload: "no version" }),
                          JSON.stringify({ v: 2, event: "e", payload: "other version" }),
                          JSON.stringify({ v: 2, id: message.id, ok: true, value: 1 })]) {
        doc.deliver(text);
      }
      // A text cut short is lost whole, and the next text reads as it should.
      doc.deliver(JSON.stringify({ v: 1, event: "e", payload: "cut" }).slice(0, 10));
      doc.deliver(JSON.stringify({ v: 1, event: "e", payload: "whole" }));
      await settled();
      assert.deepEqual(heard, ["whole"]);
      assert.equal(await outcome(asked), "pending");
      doc.deliver(JSON.stringify({ v: 1, id: message.id, ok: false, error: 5 }));
      assert.deepEqual(await outcome(asked), { error: "5" });
    },
  },
];

for (const transport of ["webkit", "webview2"]) {
  for (const row of table) {
    test(`${transport}: ${row.name}`, () => row.run(transport));
  }
}

// WebKitGTK's same-trip answer: a value in pieces whose rest is refused ends as an error
// instead of hanging, and an answer of nothing leaves the call to a later delivery.
test("webkit: a value apart whose rest does not come rejects", async () => {
  const { doc, shell } = openDocument("webkit", () => null);
  const asked = doc.invoke("c");
  await settled();
  const { message, answer } = shell.waiting[0];
  doc.rest = () => undefined;
  answer({ text: JSON.stringify({ v: 1, id: message.id, ok: true }), value: "part", more: true });
  assert.deepEqual(await outcome(asked), { error: "incomplete reply" });
  const later = doc.invoke("d");
  await settled();
  const second = shell.waiting[1];
  second.answer(undefined);
  assert.equal(await outcome(later), "pending");
  doc.deliver(JSON.stringify({ v: 1, id: second.message.id, ok: true, value: 2 }));
  assert.deepEqual(await outcome(later), { value: 2 });
});

// A drag over the window as the engine dispatches it: `types` of its data, the files dropped.
function drag(doc, name, types, files = []) {
  const event = new doc.window.Event();
  event.dataTransfer = { types, files };
  for (const listener of doc.windowListeners[name] || []) listener(event);
  return event.defaultPrevented === true;
}

// WebView2 opens a file dropped on the page unless the drop is taken; the page's bridge takes
// drops of files and hands them to the shell beside its keyed drop message.
test("webview2: files dropped go to the shell beside the drop message, never to the engine", () => {
  const { doc } = openDocument("webview2", () => null);
  const files = [{ name: "a.txt" }, { name: "b.txt" }];
  assert.equal(drag(doc, "dragenter", ["Files"]), true);
  assert.equal(drag(doc, "dragover", ["Files"]), true);
  assert.equal(drag(doc, "drop", ["Files"], files), true);
  assert.equal(doc.postedWithObjects.length, 1);
  assert.deepEqual(doc.postedWithObjects[0].message, { v: 1, key: KEY, dropped: true });
  assert.equal(doc.postedWithObjects[0].objects, files);
  // Text and elements dragged within the page stay the engine's and the page's.
  assert.equal(drag(doc, "dragover", ["text/plain"]), false);
  assert.equal(drag(doc, "drop", ["text/plain", "text/html"]), false);
  assert.equal(doc.postedWithObjects.length, 1);
});

test("webview2: a page that replaces the channel or preventDefault gets no key and no drop", () => {
  const { doc } = openDocument("webview2", () => null);
  const taken = [];
  vm.runInContext("Event.prototype.preventDefault = function () {};", doc.context);
  doc.window.chrome.webview.postMessageWithAdditionalObjects = (text) => taken.push(text);
  doc.window.chrome.webview.postMessage = (text) => taken.push(text);
  assert.equal(drag(doc, "drop", ["Files"], [{ name: "a.txt" }]), true);
  assert.deepEqual(taken, []);
  assert.equal(doc.postedWithObjects.length, 1);
});

test("webview2: a runtime without additional objects keeps the bridge", async () => {
  const { doc } = openDocument("webview2", (message) => ({ ok: true, value: message.command }),
                               { withObjects: false });
  assert.equal(drag(doc, "drop", ["Files"], [{ name: "a.txt" }]), false);
  assert.deepEqual(await outcome(doc.invoke("c")), { value: "c" });
});
