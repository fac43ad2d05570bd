// One typed function per native command of the Zaltor shell. Each calls
// `window.zaltor.invoke` and returns its promise: it resolves with the command's value or
// rejects with the shell's error text.
//
//   import { readTextFile, listKnownEditions } from "./zaltor-commands.js";
//   const text = await readTextFile("/home/me/notes.txt");
//
// Types: zaltor.d.ts (checked with `npm run typecheck`).

/** @typedef {import("./zaltor.js").EditionInfo} EditionInfo */
/** @typedef {import("./zaltor.js").PendingAuthorizations} PendingAuthorizations */
/** @typedef {import("./zaltor.js").JsonValue} JsonValue */
/** @typedef {import("./zaltor.js").DownloadOutcome} DownloadOutcome */

/** @returns {import("./zaltor.js").ZaltorBridge} */
function bridge() {
  if (typeof window === "undefined" || !window.zaltor) {
    throw new Error("window.zaltor is missing: the page is not shown by the Zaltor shell");
  }
  return window.zaltor;
}

/** @param {string} path @returns {Promise<string>} */
export function readTextFile(path) {
  return bridge().invoke("read_text_file", { path });
}

/** @param {string} path @param {string} content @returns {Promise<null>} */
export function writeTextFile(path, content) {
  return bridge().invoke("write_text_file", { path, content });
}

/**
 * Stored for the next start (the menu follows it then).
 * @param {string} language @returns {Promise<null>}
 */
export function setAppLanguage(language) {
  return bridge().invoke("set_app_language", { language });
}

/** @returns {Promise<string>} */
export function getAppLanguage() {
  return bridge().invoke("get_app_language");
}

/**
 * Asks the page's beforeunload about unsaved work, then (when the page lets the window go) stops
 * the backend and starts the shell anew. Resolves with null once the page has been asked.
 * @returns {Promise<null>}
 */
export function relaunchApp() {
  return bridge().invoke("relaunch_app");
}

/** @returns {Promise<string>} */
export function getSecurityToken() {
  return bridge().invoke("get_security_token");
}

/** @returns {Promise<PendingAuthorizations>} */
export function getPendingAuthorizations() {
  return bridge().invoke("get_pending_authorizations");
}

/**
 * @param {string} clientId @param {boolean} authorized @param {boolean} remember
 * @returns {Promise<boolean>}
 */
export function resolveAuthorization(clientId, authorized, remember) {
  return bridge().invoke("resolve_authorization", { clientId, authorized, remember });
}

/** @returns {Promise<JsonValue>} */
export function getApiAccessConfig() {
  return bridge().invoke("get_api_access_config");
}

/** @param {string} mode @returns {Promise<boolean>} */
export function setApiAccessMode(mode) {
  return bridge().invoke("set_api_access_mode", { mode });
}

/** @param {string} clientId @returns {Promise<boolean>} */
export function revokeApiClient(clientId) {
  return bridge().invoke("revoke_api_client", { clientId });
}

/** @returns {Promise<boolean>} */
export function isDevMode() {
  return bridge().invoke("is_dev_mode");
}

/** @returns {Promise<EditionInfo[]>} */
export function listKnownEditions() {
  return bridge().invoke("list_known_editions");
}

/** Always rejected in release builds. @param {string} editionId @returns {Promise<never>} */
export function switchEdition(editionId) {
  return bridge().invoke("switch_edition", { editionId });
}

/** @returns {Promise<EditionInfo>} */
export function currentEditionInfo() {
  return bridge().invoke("current_edition_info");
}

/**
 * Registers a listener for an event the shell sends.
 * @param {string} event @param {(payload: string) => void} callback
 */
export function listen(event, callback) {
  bridge().listen(event, callback);
}

/**
 * Calls `callback(paths)` with the absolute paths of the files of each drop on the main window.
 * @param {(paths: string[]) => void} callback
 */
export function onFilesDropped(callback) {
  bridge().listen("files-dropped", (payload) => callback(JSON.parse(payload)));
}

/**
 * Calls `callback(outcome)` when a download of the main window ends.
 * @param {(outcome: DownloadOutcome) => void} callback
 */
export function onDownloadFinished(callback) {
  bridge().listen("download-finished", (payload) => callback(JSON.parse(payload)));
}
