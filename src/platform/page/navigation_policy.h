// What a window's page may navigate to, written once for every browser engine.
//
// The main window shows only the front end (ShellConfig::front_end_url's origin) and the
// shell's own pages (<asset scheme>://localhost/); any other top-level navigation is refused
// there, and an address the external-open rule admits goes to the desktop's default handler
// instead. New-window requests (window.open, target="_blank") of any window never open inside
// the shell: admitted addresses go to the desktop, others are refused. Sub-frames and the
// other windows keep the engine's own rules. An engine asks decide_navigation before a
// navigation starts (redirects included) and, where it cannot tell a top-level navigation
// from a sub-frame's there, decide_document for the top-level document's response.
#pragma once

#include <string_view>

#include "platform/shell.h"

namespace zaltor::shell {

// Which document a navigation replaces.
enum class NavigationFrame {
    top_level,
    sub_frame,
    // The engine cannot tell before the response: the navigation's response goes
    // through decide_document when it turns out to be the top-level document's.
    unknown,
};

// What started a navigation.
enum class NavigationCause {
    link,      // a click on a link (a user's, or a script's click() on one)
    script,    // location, history or a frame's src set by a script, or the shell's own load
    form,      // a form submitted or resubmitted
    redirect,  // the server's answer to the previous request of this navigation
    history,   // back, forward or reload
};

struct NavigationRequest {
    std::string_view window_label;
    NavigationFrame frame = NavigationFrame::top_level;
    NavigationCause cause = NavigationCause::script;
    // window.open or target="_blank": a new window is asked for.
    bool new_window = false;
    std::string_view url;
};

enum class NavigationVerdict { allow, open_externally, refuse };

NavigationVerdict decide_navigation(const ShellConfig& config, const NavigationRequest& request);

// The top-level document a response would make of a window's page.
struct DocumentResponse {
    std::string_view window_label;
    std::string_view url;        // after redirects
    std::string_view mime_type;  // without parameters
    bool attachment = false;     // Content-Disposition: attachment
};

// show: the engine shows it; download: it is saved as the user chooses (downloads.h), the page
// stays; refuse: nothing is shown or saved, the page stays.
enum class DocumentVerdict { show, download, refuse };

DocumentVerdict decide_document(const ShellConfig& config, const DocumentResponse& response);

// Whether the window `window_label` may show `url` as its top-level document. A failed load of
// an address it may not show leaves the page as it was (no error page in its place).
bool may_show_top_level(const ShellConfig& config, std::string_view window_label,
                        std::string_view url);

}  // namespace zaltor::shell
