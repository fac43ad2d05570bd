// When a window's page process ends (a crash, a kill, or a page that stopped answering and was
// ended): the main window, once it has taken over, tells its user in the menu's language and
// loads the front end again; a second end within a minute asks whether to reload or to quit.
// Before the hand-over, the window's page is simply loaded again (the start goes on), up to
// kPageEndsBeforeEngineFailure ends: then the engine cannot run the pages and the start fails.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "backend/backend_services.h"
#include "platform/shell.h"

namespace zaltor {

// The menu's language, registered at set-up for the handlers that speak to the user.
struct MenuLanguage {
    std::string code;
};

// Two ends of the page within this span make the second one a question.
inline constexpr std::chrono::seconds kPageCrashSpan{60};

// Before the hand-over, this many ends of one window's page mean that the browser engine
// cannot run a page at all: the start fails, visibly.
inline constexpr int kPageEndsBeforeEngineFailure = 3;

// The ends of the main window's page, as the rule counts them.
class PageCrashes {
  public:
    // Notes an end at `now`; true when the one before it was less than kPageCrashSpan ago.
    bool again_soon(std::chrono::system_clock::time_point now);

  private:
    std::mutex mutex_;
    std::optional<std::chrono::system_clock::time_point> last_;
};

// What the user is told (`again` false: one "OK" choice) or asked (`again` true: "Recharger"
// and "Quitter"), English when `language` is exactly "en".
shell::Question page_lost_question(const std::string& language, const std::string& title,
                                   bool again);
enum PageLostChoice : std::size_t { kReloadPage = 0, kQuitAfterPageLost = 1 };

// The window-event handler's part for page_gone.
void on_page_gone(const BackendServices& services, shell::App& app, shell::Window& window);

}  // namespace zaltor
