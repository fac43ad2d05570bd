// The page bridge's scripts, compiled in from the files of src/platform/bridge/: page_bridge.js,
// the bridge itself, and one transport_<engine>.js per engine, which an engine names.
#pragma once

#include <string_view>

namespace zaltor::bridge {

// The text of the script file `<name>.js`, as it is; empty when there is none of that name.
std::string_view embedded_script(std::string_view name);

}  // namespace zaltor::bridge
