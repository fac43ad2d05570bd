// The desktop web-view shell: windows with embedded web pages, a native menu bar, page
// commands, window events, an embedded-asset origin and the event loop.
//
// The core talks to the shell only through this header. Each platform implements it in its
// own folder under src/platform/; unit tests use fakes (tests/support/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/page/page_outlets.h"
#include "platform/page/web_platform.h"
#include "platform/state_registry.h"
#include "platform/util/result.h"
#include "platform/window/menu_model.h"
#include "platform/window/window_labels.h"

namespace zaltor::shell {

// A rectangle on the screen in logical pixels (x, y: top-left corner of the window frame).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a window is: its frame, and whether it is maximised (the frame is then the place it
// returns to when unmaximised, as far as the platform tells it).
struct WindowPlace {
    Rect frame;
    bool maximized = false;
    double zoom = 1.0;  // the page's zoom, kept with the place
};

// Given the work areas of the monitors, the place a window opens at; nothing keeps the
// window's size and centring from its options.
using PlaceChooser = std::function<std::optional<WindowPlace>(const std::vector<Rect>&)>;

struct WindowOptions {
    std::string label;
    std::string url;  // e.g. "zaltor://localhost/index.html" or "http://localhost:8001/"
    std::string title;
    int width = 800;
    int height = 600;
    // The smallest size the user may give the window (0: no limit of the shell's own); a
    // screen smaller than that gives its own size instead (platform/window_minimum.h).
    int min_width = 0;
    int min_height = 0;
    bool centered = true;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool focus = true;
    // true: the application menu bar is attached; false: the window has no menu bar.
    bool application_menu = true;
    // true: the engine may composite the page on the GPU (its own buffers and painting threads,
    // a software renderer where there is no GPU); false: it paints the page in software, which
    // for a small window with a few CSS animations takes far less memory and CPU.
    bool gpu_compositing = true;
    // true: a close of the window by the user first lets its page's beforeunload answer, and
    // a page that keeps the window keeps it (nobody is told of the close).
    bool page_may_keep = false;
};

// A question put to the user in a native dialog over a window: a message, a line of detail,
// and the buttons, the answer being the index of the one chosen.
struct Question {
    std::string title;
    std::string message;
    std::string detail;
    std::vector<std::string> choices;
};

// page_gone: the process of the window's page ended (crashed, was killed) or stopped answering
// (page_unresponsive_limit_ms) and was ended by the shell; the window shows nothing live until
// it is reloaded.
enum class WindowEventKind { close_requested, destroyed, focus_changed, page_gone };

// A page whose process has not answered for this long is taken for gone: the shell ends that
// process and raises page_gone. A page busy for less keeps running.
inline constexpr int page_unresponsive_limit_ms = 10000;

// The failure of a script evaluation whose page's process has ended (before or while it ran).
inline constexpr const char* page_gone_error = "the page's process has ended";

// What a close is for: the window's own close (its close button, Alt+F4), the application's
// Quit, or a relaunch of the shell.
enum class CloseWay { window, quit, relaunch };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::close_requested;
    bool focused = false;             // focus_changed only
    CloseWay way = CloseWay::window;  // close_requested only
};

// A handle on one window. Every operation may be called from any thread; the shell carries
// it out on its event-loop thread (inline when called there) and reports the outcome.
class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Status show() = 0;
    virtual Status close() = 0;
    // Brings the window to the front with the keyboard focus, only when it is visible, not
    // minimised and not already in front.
    virtual Status set_focus() = 0;
    // Brings a visible window to the front with the keyboard focus, restoring it when
    // minimised. Fails when the window is hidden or closed (it is never shown by this).
    virtual Status bring_to_front() = 0;
    virtual Status set_title(const std::string& title) = 0;
    // Evaluates a script in the window's page; returns once the page accepted or refused it.
    virtual Status eval(const std::string& script) = 0;
    // Starts evaluating a script without waiting for it or for any outcome.
    virtual void eval_detached(const std::string& script) = 0;
    // Sends a named event with a text payload to the listeners of the window's page
    // (window.zaltor.listen). A page with no listener for it loses it. While the page's process
    // is gone, events wait for the page loaded again.
    virtual Status emit(const std::string& event, const std::string& payload) = 0;
    // Closes the window as its user would, for `way`: its page's beforeunload answers first
    // (when the window's options let the page keep it); once the page lets the window go, the
    // window-event handler gets close_requested with `way`, then the window closes. A page that
    // keeps the window keeps it, and nobody is told. Returns once the page has been asked.
    // Fails on a platform that cannot ask the page (this default): the caller closes by itself.
    virtual Status request_close(CloseWay way);
    // Where the window is now; nothing when the platform cannot tell.
    virtual std::optional<WindowPlace> place() { return std::nullopt; }
    // Loads the window's page again (with a new page process when its own has gone). Fails on
    // a platform that cannot (this default).
    virtual Status reload();
    // Shows `question` in a modal dialog over this window and waits until the user picks one of
    // its choices (the dialog cannot be dismissed without one); returns the choice's index.
    // Never called from the event-loop thread. Fails when the window is closed before an
    // answer, or on a platform that has no such dialog (this default).
    virtual Result<std::size_t> ask(const Question& question);
};
using WindowHandle = std::shared_ptr<Window>;

// The reply to a page command: a JSON value (object keys keep their order), or an error text.
struct CommandReply {
    bool ok = true;
    nlohmann::ordered_json value;
    std::string error;

    static CommandReply success(nlohmann::ordered_json v = nullptr) {
        return {true, std::move(v), {}};
    }
    static CommandReply failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Response of the embedded-asset origin for one request path.
struct AssetResponse {
    int status = 200;
    std::string mime_type = "text/html";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The type the engine hands on: text types are UTF-8 unless the provider names a character
    // set.
    std::string content_type() const;
};

class App;

using CommandHandler =
    std::function<CommandReply(App& app, const std::string& command, const nlohmann::json& args)>;
using MenuHandler = std::function<void(App& app, Window& window, const std::string& item_id)>;
using WindowEventHandler = std::function<void(App& app, Window& window, const WindowEvent&)>;
using SetupHook = std::function<Status(App& app)>;
// Called on the event-loop thread when the system asks the process to end (SIGTERM, SIGINT
// or SIGHUP on Linux; never from inside a signal handler).
using TerminationHandler = std::function<void(App& app)>;
using AssetProvider = std::function<AssetResponse(const std::string& path)>;

struct ShellConfig {
    // Embedded pages are served as <asset_scheme>://localhost/<path>.
    std::string asset_scheme = "zaltor";
    AssetProvider assets;
    // Page commands are delivered only from the top-level document of this window whose
    // origin host is this host (any scheme, any port).
    std::string command_window_label = main_window_label;
    std::string command_origin_host = "localhost";
    // Addresses a page may ask to open externally (new-window requests); others are refused.
    std::string external_open_pattern;
    // The front end, e.g. "http://localhost:8001/": the main window's top-level document stays
    // on its origin or the asset origin (navigation_policy.h). Empty: not held to one.
    std::string front_end_url;
    // Names the application to the desktop: the window class and application id, and the
    // icon shown for every window (the first of these image files that loads; several sizes
    // may be given). Empty: the toolkit's defaults.
    std::string application_id;
    std::vector<std::string> icon_files;
    // The one window the shell creates by itself, before the set-up hook runs.
    WindowOptions main_window;
    // Asked once, when the main window is built, where it opens; empty: the size and
    // centring of its options.
    PlaceChooser main_window_place;
    // The edition's per-user folder (UTF-8), where an engine keeps its web data in a folder of
    // its own; empty: the engine's default place.
    std::string data_folder;
    // What the pages get of the web platform beyond the engine's defaults.
    WebPlatformConfig web;
};

// What the shell and its engine take from the operating system, given by the entry point from
// the platform object (platform::process_services) so that no engine reaches the system on
// its own.
struct ProcessServices {
    // Fills the span from the system's secure random source.
    std::function<void(std::span<std::uint8_t>)> random_bytes;
    // Releases the one-shell lock, then starts the running executable anew, detached.
    std::function<Status()> relaunch;
    // Ends the process at once with the status given; never returns.
    std::function<void(int status)> exit;
    // Writes a line of the shell's own to standard error (the platform's console).
    std::function<void(std::string_view line)> error_line;
};

struct ShellParts {
    ShellConfig config;
    MenuBar menu;
    CommandHandler commands;
    MenuHandler menu_handler;
    WindowEventHandler window_events;
    SetupHook setup;
    TerminationHandler termination;  // empty: the system's default action
    // Where the pages' external addresses, downloads and their reports go (page_outlets.h).
    PageOutlets outlets;
    ProcessServices process;
};

// What the set-up hook and the handlers see of the running shell.
class App {
  public:
    virtual ~App() = default;
    virtual Result<WindowHandle> create_window(const WindowOptions& options) = 0;
    virtual WindowHandle get_window(const std::string& label) = 0;
    virtual StateRegistry& state() = 0;
    // Starts the running executable anew with the same arguments, detached (the one-shell
    // lock released first, so that the new process does not hand over to this one).
    virtual Status relaunch_self() = 0;
    // Ends the process with `code` at once.
    [[noreturn]] virtual void exit(int code) = 0;
};

}  // namespace zaltor::shell
