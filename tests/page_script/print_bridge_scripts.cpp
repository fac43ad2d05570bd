// Prints, as one JSON object, the page bridge's scripts exactly as the shell installs them for a
// given key: the top-level document's script for each transport, the script of every frame, and
// the body of the function through which an engine hands a text to the page. The Node.js test
// of the page side (page_bridge.test.mjs) runs them.
//
//   print_bridge_scripts <key>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/bridge/page_bridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <key>\n";
        return 2;
    }
    using zaltor::bridge::top_frame_script;
    using zaltor::bridge::transport_script;
    const std::string key = argv[1];
    const nlohmann::json scripts = {
        {"webkit", top_frame_script(key, transport_script("webkit"))},
        {"webview2", top_frame_script(key, transport_script("webview2"))},
        {"none", top_frame_script(key, {})},
        {"frame", zaltor::bridge::sub_frame_script()},
        {"receive", zaltor::bridge::receive_function_body()},
        {"notAllowed", zaltor::bridge::not_allowed_error},
    };
    std::cout << scripts.dump() << "\n";
    return 0;
}
