// The page bridge's scripts, compiled in from the files beside this header (page_bridge.js and
// one transport_<engine>.js per engine): their texts as they are.
#pragma once

#include <string_view>

namespace zaltor::bridge::scripts {

// A function expression (key, transport, notAllowed) that defines window.zaltor.
extern const std::string_view page_bridge;
// Function expressions (receive) returning the function that posts a text to the shell.
extern const std::string_view transport_webkit;
extern const std::string_view transport_webview2;
extern const std::string_view transport_none;

}  // namespace zaltor::bridge::scripts
