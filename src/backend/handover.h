// The switch from the splash window to the main window once the backend is ready.
#pragma once

#include <chrono>
#include <string>

#include "backend/start_phase.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/trace_sink.h"
#include "platform/util/result.h"

namespace zaltor {

struct HandoverOptions {
    std::chrono::milliseconds before_navigate{200};
    std::chrono::milliseconds before_close_splash{800};
};

// How often the navigation is tried again when the main window's page process ended under it
// (the page is being loaded again), each after the pause before the navigation.
inline constexpr int kNavigationRetries = 10;

// "window.location.replace('<url>')"
std::string navigation_script(const std::string& url);

// Shows the main window, navigates it to the front end, closes the splash window and focuses
// the main window; a navigation refused because the page's process ended is tried again. Fails with
// the splash page's error text when the navigation failed (the splash window then shows it and
// stays open). The pauses are the platform's. `progress`, when given, reads "handed_over" before
// the splash is closed, so that close is not taken for the user's.
[[nodiscard]] Status hand_over_to_main(const platform::Platform& platform, TraceSink& trace,
                                       const std::string& front_end_url, shell::Window& splash,
                                       shell::Window* main, const HandoverOptions& options = {},
                                       StartProgress* progress = nullptr);

}  // namespace zaltor
