#include "backend/page_recovery.h"

#include <map>
#include <memory>
#include <thread>

#include "backend/splash_status.h"
#include "backend/start_failure.h"
#include "backend/start_phase.h"
#include "backend/window_events.h"

namespace zaltor {
namespace {

struct LostPageTexts {
    const char* stopped;
    const char* stopped_again;
    const char* detail_again;
    const char* ok;
    const char* reload;
    const char* quit;
};

constexpr LostPageTexts kFrench{
    "La page de l'application s'est arrêtée ; elle a été rechargée.",
    "La page de l'application s'est de nouveau arrêtée.",
    "Rechargez-la pour reprendre votre travail, ou quittez l'application.",
    "OK",
    "Recharger",
    "Quitter"};
constexpr LostPageTexts kEnglish{"The application's page stopped; it has been reloaded.",
                                 "The application's page stopped again.",
                                 "Reload it to carry on, or quit the application.",
                                 "OK",
                                 "Reload",
                                 "Quit"};

std::string language_of(shell::App& app) {
    const std::shared_ptr<MenuLanguage> language = app.state().get<MenuLanguage>();
    return language ? language->code : "fr";
}

// The ends of the pages before the hand-over.
// The ends of each window's page before the hand-over (windows may share one page process, so
// one end of that process counts once for each of them).
struct StartPageEnds {
    std::mutex mutex;
    std::map<std::string, int> by_window;
    bool engine_failed = false;  // one window reached the limit: the start is failing
};

enum class StartPageEnd { counted, engine_fails, failing_already };

// Notes one end of `label`'s page before the hand-over. The first window to reach the limit
// fails the start; once it does, further ends (another window's, while the box waits for its
// user) change nothing.
StartPageEnd note_start_page_end(shell::App& app, const std::string& label) {
    if (!app.state().get<StartPageEnds>())
        (void)app.state().manage(std::make_shared<StartPageEnds>());
    StartPageEnds& ends = *app.state().get<StartPageEnds>();
    std::lock_guard lock(ends.mutex);
    if (ends.engine_failed) return StartPageEnd::failing_already;
    if (++ends.by_window[label] < kPageEndsBeforeEngineFailure) return StartPageEnd::counted;
    ends.engine_failed = true;
    return StartPageEnd::engine_fails;
}

PageCrashes& crashes_of(shell::App& app) {
    if (auto known = app.state().get<PageCrashes>()) return *known;
    (void)app.state().manage(std::make_shared<PageCrashes>());
    return *app.state().get<PageCrashes>();
}

void reload_or_report(const BackendServices& services, shell::Window& window) {
    if (Status reloaded = window.reload(); !reloaded)
        services.platform.console.err("[App] Rechargement de la page impossible : " +
                                      reloaded.error());
}

// The splash page loaded again shows the start where it is; where it cannot be loaded, the
// start's failure (or the end of the page) is put in a native dialog over it.
void recover_splash(const BackendServices& services, shell::App& app, shell::Window& splash) {
    if (splash.reload()) return tell_splash_again(splash);
    const shell::WindowHandle window = app.get_window(shell::splash_window_label);
    if (!window) return;
    std::string message = "La page de démarrage s'est arrêtée.";
    for (const auto& [event, payload] : splash_texts_now()) {
        if (event == "loading-error") message = payload;
    }
    shell::Question question{.title = services.edition.display_name,
                             .message = message,
                             .detail = "",
                             .choices = {"OK"}};
    std::thread([window, question] { (void)window->ask(question); }).detach();
}

}  // namespace

bool PageCrashes::again_soon(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    const bool soon = last_ && now - *last_ < kPageCrashSpan && now >= *last_;
    last_ = now;
    return soon;
}

shell::Question page_lost_question(const std::string& language, const std::string& title,
                                   bool again) {
    const LostPageTexts& t = language == "en" ? kEnglish : kFrench;
    if (!again) return {.title = title, .message = t.stopped, .detail = "", .choices = {t.ok}};
    return {.title = title,
            .message = t.stopped_again,
            .detail = t.detail_again,
            .choices = {t.reload, t.quit}};
}

void on_page_gone(const BackendServices& services, shell::App& app, shell::Window& window) {
    services.platform.console.err("[App] Le processus de la page de " + window.label() +
                                  " s'est arrêté");
    const std::shared_ptr<StartProgress> progress = app.state().get<StartProgress>();
    const bool handed_over = !progress || progress->phase.load() == StartPhase::handed_over;
    if (!handed_over) {
        switch (note_start_page_end(app, window.label())) {
            case StartPageEnd::counted:
                break;
            case StartPageEnd::failing_already:
                return;
            case StartPageEnd::engine_fails:
                fail_start(services, app, language_of(app),
                           "le moteur du navigateur n'arrive pas à faire fonctionner les pages "
                           "(leur processus s'est arrêté " +
                               std::to_string(kPageEndsBeforeEngineFailure) +
                               " fois pendant le démarrage)");
                return;
        }
    }
    if (window.label() == shell::splash_window_label) return recover_splash(services, app, window);
    if (window.label() != shell::main_window_label || !handed_over) {
        return reload_or_report(services, window);
    }
    const bool again = crashes_of(app).again_soon(services.platform.wall_clock());
    if (!again) reload_or_report(services, window);
    // The question waits for the user: never on the event loop.
    const shell::WindowHandle main = app.get_window(shell::main_window_label);
    if (!main) return;
    const shell::Question question =
        page_lost_question(language_of(app), services.edition.display_name, again);
    std::thread([&services, &app, main, question, again] {
        const Result<std::size_t> choice = main->ask(question);
        if (!again) return;
        if (choice && choice.value() == kQuitAfterPageLost)
            return close_main_and_exit(services, app, *main);
        reload_or_report(services, *main);
    }).detach();
}

}  // namespace zaltor
