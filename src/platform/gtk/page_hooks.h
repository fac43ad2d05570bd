// The shell's rules for a window's web view: what its page may navigate to and open, what a
// drop on it does, the items of its context menu and where its downloads go. Private to the
// GTK shell.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/shell.h"

namespace zaltor::platform::gtk {

// What the rules know of a view's window.
struct PageHooks {
    std::string label;
    const shell::ShellParts* parts = nullptr;  // the shell's, which outlives every view
    // Sends the window's page an event (the window's own emit); any thread.
    std::function<void(const std::string& event, const std::string& payload)> emit;
};

// Event-loop thread: puts `view` under the rules for as long as it lives.
void hold_page(WebKitWebView* view, PageHooks hooks);

// The hooks of a view put under the rules, or null.
const PageHooks* page_hooks(WebKitWebView* view);

// Opens `url` with the page outlets' opener, else the desktop's default handler.
void open_externally(const PageHooks& hooks, const std::string& url);

// The parts of the rules, each connected by hold_page.
void hold_navigation(WebKitWebView* view);
void hold_context_menu(WebKitWebView* view);
void hold_drops(WebKitWebView* view);

// Event-loop thread, once per web context: downloads of held views are saved where the user
// chooses (downloads_gtk.cpp); any other download is cancelled.
void handle_downloads(WebKitWebContext* context);

}  // namespace zaltor::platform::gtk
