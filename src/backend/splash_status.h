// Status texts for the splash page.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace zaltor {

// Sends `event` with `payload` to the splash page's listeners. The splash page is the only
// place these texts can show: when it cannot take one (it has been closed meanwhile), there is
// nowhere else to send it, and the start-up goes on regardless.
//
// What the page is showing is also kept (one start at a time per process: "set-language", sent
// first by every start, begins the record afresh), so that a splash page loaded again after its
// process ended shows the start where it is.
void tell_splash(shell::Window& splash, const std::string& event, const std::string& payload);

// The events that bring a new splash page to what the last one showed: the language, the
// latest status, and the error once there is one.
std::vector<std::pair<std::string, std::string>> splash_texts_now();

// Sends splash_texts_now() to `splash`.
void tell_splash_again(shell::Window& splash);

}  // namespace zaltor
