// Status texts for the splash page.
#pragma once

#include <string>

#include "platform/shell.h"

namespace zaltor {

// Sends `event` with `payload` to the splash page's listeners. The splash page is the only
// place these texts can show: when it cannot take one (it has been closed meanwhile), there is
// nowhere else to send it, and the start-up goes on regardless.
inline void tell_splash(shell::Window& splash, const std::string& event,
                        const std::string& payload) {
    (void)splash.emit(event, payload);
}

}  // namespace zaltor
