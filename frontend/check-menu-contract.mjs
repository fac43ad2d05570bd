#!/usr/bin/env node
// Checks that a front end defines every object and function the shell's native menu calls.
//
//   node check-menu-contract.mjs <menu_contract.json> <page.html | script.js>... [--drop NAME]
//
// The inline scripts of each page (and each script file) run in order in one sandbox whose
// document is an inert stand-in: nothing is drawn and no request leaves it. Afterwards each
// name of the contract must be an own member of its object: a catch-all object (a Proxy that
// answers every name) does not count. Exit status 0 when everything is there, 1 with the
// list of missing names otherwise, 2 on a usage or script error.
//
// --drop NAME removes the quoted NAME from the scripts first (to show the check failing).
import { readFileSync } from "node:fs";
import vm from "node:vm";

function usage(text) {
  console.error(text);
  process.exit(2);
}

const args = process.argv.slice(2);
let drop = null;
const dropAt = args.indexOf("--drop");
if (dropAt >= 0) {
  drop = args[dropAt + 1];
  if (!drop) usage("--drop needs a name");
  args.splice(dropAt, 2);
}
if (args.length < 2) usage("usage: check-menu-contract.mjs <menu_contract.json> <page.html | script.js>...");

const contract = JSON.parse(readFileSync(args[0], "utf8"));

function scriptsOf(file) {
  const text = readFileSync(file, "utf8");
  if (!/\.html?$/i.test(file)) return [text];
  const scripts = [];
  for (const m of text.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)) {
    if (!/\ssrc\s*=/.test(m[1] || "")) scripts.push(m[2]);
  }
  return scripts;
}

// An object that accepts anything: every property is another such object, calls return one,
// and it converts to an empty text. It stands in for the document and the network.
function inert() {
  const target = function () {};
  return new Proxy(target, {
    get(_, key) {
      if (key === Symbol.toPrimitive) return () => "";
      if (key === "then") return undefined;  // not a promise
      return inert();
    },
    set() { return true; },
    apply() { return inert(); },
    construct() { return inert(); },
  });
}

const sandbox = {
  document: inert(),
  fetch: () => new Promise(() => {}),
  setTimeout: () => 0,
  setInterval: () => 0,
  console: { log() {}, info() {}, warn() {}, error() {}, debug() {} },
  TextEncoder, URL, Promise, JSON, Math, Date,
};
sandbox.window = sandbox;
sandbox.globalThis = sandbox;
vm.createContext(sandbox);

for (const file of args.slice(1)) {
  for (let script of scriptsOf(file)) {
    // Build-time placeholders of the page become an empty configuration.
    script = script.replace(/__[A-Z0-9_]+__/g, "({})");
    if (drop) script = script.split(`"${drop}",`).join("").split(`'${drop}',`).join("");
    try {
      vm.runInContext(script, sandbox, { filename: file });
    } catch (e) {
      usage(`${file}: the page's script failed: ${e && e.message}`);
    }
  }
}

const own = (object, key) =>
  object !== null && (typeof object === "object" || typeof object === "function") &&
  Object.prototype.hasOwnProperty.call(object, key);

const missing = [];
for (const [name, kind] of Object.entries(contract)) {
  if (typeof kind === "string") {
    if (!own(sandbox, name) || (kind === "function" && typeof sandbox[name] !== "function")) {
      missing.push(name);
    }
    continue;
  }
  const object = own(sandbox, name) ? sandbox[name] : undefined;
  for (const [member, memberKind] of Object.entries(kind)) {
    const ok = own(object, member) && (memberKind !== "method" || typeof object[member] === "function");
    if (!ok) missing.push(`${name}.${member}`);
  }
}

if (missing.length) {
  console.error(`The front end lacks ${missing.length} name(s) the native menu calls:`);
  for (const m of missing) console.error(`  ${m}`);
  process.exit(1);
}
console.log(`The front end defines all ${Object.keys(contract).length} objects and functions of the menu contract.`);
