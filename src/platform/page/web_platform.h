// What a front end expects of the window that shows it, as a browser gives it: web data that
// lasts in the application's own folder, notifications and clipboard reading for the front
// end's origin, a remembered zoom, script dialogs and an accessibility name in the
// application's own name, and a page that explains a front end that does not load. The rules
// live here; an engine supplies only its primitives.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zaltor::shell {

// A top-level load of the front end that did not give a page: an error status from the
// backend (status > 0), or a load that failed (status 0, `reason` the engine's text).
struct LoadFailure {
    std::string url;
    int status = 0;
    std::string reason;
};

struct WebPlatformConfig {
    // The application's name for people: the title of script dialogs (alert, confirm, prompt),
    // the application's name in the accessibility tree and in desktop notifications.
    std::string display_name;
    // The buttons of script dialogs.
    std::string ok_label = "OK";
    std::string cancel_label = "Cancel";
    // The leave-page question (beforeunload) where the engine gives no text of its own.
    std::string leave_message = "Leave this page? Changes you made may not be saved.";
    // Where cookies (kept across runs), local storage, IndexedDB and the other web data live,
    // and the engine's cache (UTF-8 paths); empty: the engine's own places.
    std::string data_dir;
    std::string cache_dir;
    // The front end's origin ("http://localhost:8001"): in the command window it is granted
    // desktop notifications and clipboard reading, and a load of it that fails is explained.
    std::string front_end_origin;
    // The page zoom the main window opens with (1: none).
    double main_window_zoom = 1.0;
    // The HTML the main window shows instead of a front end that does not load; empty: the
    // engine's own error pages.
    std::function<std::string(const LoadFailure&)> load_failure_page;
};

// The text a script dialog shows: the page's message, or for the leave-page question
// (beforeunload), where the engine gives none of the page's, the configuration's.
std::string script_dialog_text(const WebPlatformConfig& web, bool leave_question,
                               std::string_view message);

// "scheme://host[:port]" of an absolute http(s) address, lower-cased, the default port left
// out; empty for anything else (another scheme, user information, no host).
std::string origin_of(std::string_view url);

// Whether the document at `url` in window `window_label` is the front end as `command_label`
// (the window that receives page commands) shows it.
bool is_front_end_document(const WebPlatformConfig& web, std::string_view command_label,
                           std::string_view window_label, std::string_view url);

}  // namespace zaltor::shell
