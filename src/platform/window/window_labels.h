// The labels of the shell's two windows, by which the start-up, the handlers, the page bridge
// and every engine find them.
#pragma once

namespace zaltor::shell {

inline constexpr const char* main_window_label = "main";
inline constexpr const char* splash_window_label = "splashscreen";

}  // namespace zaltor::shell
