// The WebKitGTK side of the page bridge's transport (platform/bridge/transport_webkit.js is the
// page's): texts posted by the page arrive through a script message handler with reply, whose
// reply is the shell's same-trip answer (ScriptReply, which may be returned later, once the
// call's command has run), and texts the shell sends on its own are handed to the bridge's
// receive function with webkit_web_view_call_async_javascript_function, the text being a
// string argument, so it is never escaped into script source. Private to the GTK shell.
#pragma once

#include "platform/gtk/layer.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/bridge/bridge_endpoint.h"

namespace zaltor::platform::gtk {

// Event-loop thread only: hands one piece of a text to the page's bridge; `taken` runs once
// the page has taken a piece with more to follow.
void deliver_piece(WebKitWebView* view, std::string piece, bool more, std::function<void()> taken);

// The reply of one script message, returned once: with the answer given, or undefined when
// it is dropped without one. Event-loop thread only.
class ScriptReply {
  public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~ScriptReply();
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    // The text (a string), {text, value, more} with a piece of a value apart, or undefined.
    void give(std::optional<bridge::SameTripAnswer> answer);

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace zaltor::platform::gtk
