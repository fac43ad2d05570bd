// Declarations of the bridge the Zaltor shell gives every page it shows: `window.zaltor`.
//
// Commands reach the shell only from the top-level document of the main window whose origin
// host is `localhost` (any scheme, any port); every other caller gets a rejected promise.
// A rejected promise carries the shell's error text (a string).

/** How an edition is described to the front end. */
export interface EditionInfo {
  id: string;
  display_name: string;
  /** "generalist", "free" or "vertical" for the editions the shell knows. */
  family: string;
  /** "#" and six upper-case hexadecimal digits. */
  accent_color_hex: string;
  is_current: boolean;
}

/** One client waiting for a decision about remote API access. */
export interface PendingAuthorization {
  client_id: string;
  name?: string;
  requested_at?: string;
  [key: string]: unknown;
}

/** The backend's list of clients waiting for a decision. */
export interface PendingAuthorizations {
  pending: PendingAuthorization[];
  [key: string]: unknown;
}

/** Any JSON value, as the backend answers it. */
export type JsonValue =
  | null
  | boolean
  | number
  | string
  | JsonValue[]
  | { [key: string]: JsonValue };

/** Each command: the argument object it takes and the value its promise resolves with. */
export interface ZaltorCommands {
  read_text_file: { args: { path: string }; reply: string };
  write_text_file: { args: { path: string; content: string }; reply: null };
  set_app_language: { args: { language: string }; reply: null };
  get_app_language: { args: Record<string, never>; reply: string };
  /**
   * Asks the page's beforeunload about unsaved work, then (when the page lets the window go)
   * stops the backend and starts the shell anew: null once the page has been asked.
   */
  relaunch_app: { args: Record<string, never>; reply: null };
  get_security_token: { args: Record<string, never>; reply: string };
  get_pending_authorizations: { args: Record<string, never>; reply: PendingAuthorizations };
  resolve_authorization: {
    args: { clientId: string; authorized: boolean; remember: boolean };
    reply: boolean;
  };
  get_api_access_config: { args: Record<string, never>; reply: JsonValue };
  set_api_access_mode: { args: { mode: string }; reply: boolean };
  revoke_api_client: { args: { clientId: string }; reply: boolean };
  is_dev_mode: { args: Record<string, never>; reply: boolean };
  list_known_editions: { args: Record<string, never>; reply: EditionInfo[] };
  /** Not available in release builds: always rejected. */
  switch_edition: { args: { editionId: string }; reply: never };
  current_edition_info: { args: Record<string, never>; reply: EditionInfo };
}

export type ZaltorCommandName = keyof ZaltorCommands;

export interface ZaltorBridge {
  invoke(command: "read_text_file", args: { path: string }): Promise<string>;
  invoke(command: "write_text_file", args: { path: string; content: string }): Promise<null>;
  invoke(command: "set_app_language", args: { language: string }): Promise<null>;
  invoke(command: "get_app_language", args?: Record<string, never>): Promise<string>;
  invoke(command: "relaunch_app", args?: Record<string, never>): Promise<null>;
  invoke(command: "get_security_token", args?: Record<string, never>): Promise<string>;
  invoke(
    command: "get_pending_authorizations",
    args?: Record<string, never>,
  ): Promise<PendingAuthorizations>;
  invoke(
    command: "resolve_authorization",
    args: { clientId: string; authorized: boolean; remember: boolean },
  ): Promise<boolean>;
  invoke(command: "get_api_access_config", args?: Record<string, never>): Promise<JsonValue>;
  invoke(command: "set_api_access_mode", args: { mode: string }): Promise<boolean>;
  invoke(command: "revoke_api_client", args: { clientId: string }): Promise<boolean>;
  invoke(command: "is_dev_mode", args?: Record<string, never>): Promise<boolean>;
  invoke(command: "list_known_editions", args?: Record<string, never>): Promise<EditionInfo[]>;
  invoke(command: "switch_edition", args: { editionId: string }): Promise<never>;
  invoke(command: "current_edition_info", args?: Record<string, never>): Promise<EditionInfo>;

  /**
   * Calls `callback(payload)` for each event of that name the shell sends. Events sent
   * before any listener for their name existed are kept and handed, in order, to the first
   * listener that registers for it.
   */
  listen(
    event: ZaltorSplashEvent | ZaltorMainWindowEvent | string,
    callback: (payload: string) => void,
  ): void;
}

/** The events the shell sends to its splash page: the interface language ("fr" or "en"),
 * a progress text, and the text of a start-up failure. */
export type ZaltorSplashEvent = "set-language" | "loading-status" | "loading-error";

/** The events the shell sends to the front end in the main window:
 * - "files-dropped": files were dropped on the window; the payload is a JSON array of their
 *   absolute paths (`string[]`), which `read_text_file` can read. The window's address never
 *   changes for a drop, and a page without a listener loses nothing.
 * - "download-finished": a download of the window ended; the payload is a JSON
 *   `DownloadOutcome`. */
export type ZaltorMainWindowEvent = "files-dropped" | "download-finished";

/** How a download ended. The shell asked the user where to save it (the desktop's save
 * dialog, the download folder first); an existing file is replaced only when the dialog
 * confirmed it, and a cancelled or failed download leaves nothing behind. */
export type DownloadOutcome =
  | { outcome: "saved"; name: string; path: string }
  | { outcome: "cancelled"; name: string }
  | { outcome: "failed"; name: string; error: string };

declare global {
  interface Window {
    /** Present in every page the shell shows; absent in an ordinary browser. */
    readonly zaltor: ZaltorBridge;
  }
}

