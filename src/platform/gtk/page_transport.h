// The two WebKitGTK transports of the page bridge: texts posted by the page arrive through a
// script message handler with reply, which answers a call on the same trip (shell_window.cpp),
// and texts the shell sends on its own (events) are handed to the bridge's receive function
// with webkit_web_view_call_async_javascript_function, the text being a string argument, so it
// is never escaped into script source. Private to the GTK shell.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "platform/bridge_messages.h"

namespace zaltor::gtk {

// Script expression (for the bridge script) that posts one text on the channel, or null.
std::string post_text_expression();

// Event-loop thread only. Delivers texts to one web view's page in the order given. Until the
// current document's bridge is there (its ready message, or the end of the load), texts wait
// here; a large text goes in pieces, each sent once the page has taken the one before, so the
// shell never holds more than one piece of it in escaped form.
class PageDelivery : public std::enable_shared_from_this<PageDelivery> {
  public:
    explicit PageDelivery(WebKitWebView* view) : view_(view) {}

    void send_event(std::string text);

    void document_committed();  // a new document replaces the page: it is not ready yet
    void bridge_ready();        // its bridge posted its ready message, or its load ended
    void view_gone();

  private:
    struct Outgoing {
        bridge::ReplyText text;
        bool started = false;
    };
    void pump();
    void send_piece(std::string piece, bool more);

    WebKitWebView* view_;
    std::deque<Outgoing> outbox_;
    bool ready_ = false;
    bool waiting_ = false;  // a piece with more to follow is with the page
};

}  // namespace zaltor::gtk
