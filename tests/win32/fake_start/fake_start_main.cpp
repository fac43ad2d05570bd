// The Windows shell's real start-up (entry sequence, set-up hook, supervisor thread, backend
// launch, integrity check, readiness, hand-over, command and menu handlers, close) on the
// WebView2 layer's real windows, with the fake engine where the loader's environment would be.
// A script of the page's side runs on the UI thread's timer: it does what the real engine and
// the pages would do and writes what it saw, as one JSON object, to the file named by
// ZALTOR_TEST_REPORT, before closing the main window as a user would. The test that starts
// this program (webview2_start_test.cpp) checks the report, the backend's own record and the
// exit status.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_webview2/fake_engine.h"
#include "platform/os/os_services.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/process_start.h"
#include "platform/trace_sink.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/win32/wide.h"
#include "startup/boot_trace.h"
#include "startup/startup.h"

namespace {

using zaltor::platform::webview2::BrowserShell;
using zaltor::platform::win32::narrow;
using zaltor::platform::win32::widen;
using zaltor::testing::fake_webview2::FakeEngine;
using zaltor::testing::fake_webview2::FakeWebView;
using zaltor::testing::fake_webview2::PageNavigation;
using json = nlohmann::json;

// Texts for a page go in pieces this small, so a file of a few hundred KiB takes many.
constexpr std::size_t piece_bytes = 64 * 1024;
constexpr auto scenario_limit = std::chrono::seconds(90);
constexpr int scenario_failed_exit_code = 3;

// An environment variable as UTF-8 (read in UTF-16: the ANSI code page cannot hold every path).
std::string variable(const char* name) {
    wchar_t buffer[4096];
    const DWORD length = ::GetEnvironmentVariableW(widen(name).value_or(L"").c_str(), buffer, 4096);
    return length > 0 && length < 4096 ? narrow(std::wstring(buffer, length)).value_or("")
                                       : std::string();
}

std::wstring call(const std::string& key, const std::string& id, const std::string& command,
                  const json& args) {
    return widen(json{{"id", id}, {"key", key}, {"command", command}, {"args", args}}.dump())
        .value_or(L"");
}

std::wstring ready(const std::string& key) {
    return widen(json{{"key", key}, {"ready", true}}.dump()).value_or(L"");
}

// The delivered texts of `view` that are replies, by id.
json replies(const FakeWebView& view) {
    json found = json::object();
    for (const std::string& text : view.delivered()) {
        const json message = json::parse(text, nullptr, false);
        if (message.is_object() && message.contains("id"))
            found[message["id"].get<std::string>()] = message;
    }
    return found;
}

std::vector<std::string> as_utf8(const std::vector<std::wstring>& texts) {
    std::vector<std::string> out;
    for (const auto& text : texts) out.push_back(narrow(text).value_or("(not UTF-16)"));
    return out;
}

// The process id of the test backend that started last, from its record; 0 before one did.
int recorded_backend_pid() {
    std::ifstream in(
        zaltor::platform::win32::path_from_utf8(variable("ZALTOR_TEST_BACKEND_RECORD")),
        std::ios::binary);
    int pid = 0;
    for (std::string line; std::getline(in, line);) {
        const json entry = json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == "start") pid = entry.value("pid", 0);
    }
    return pid;
}

// The page's side, one step after the other; each step returns true once it is done.
class Scenario {
  public:
    Scenario(FakeEngine& engine, BrowserShell& shell) : engine_(engine), shell_(shell) {
        steps_ = {
            {"splash_page", [this] { return splash_page(); }},
            {"hand_over", [this] { return hand_over(); }},
            {"commands", [this] { return commands(); }},
            {"command_replies", [this] { return command_replies(); }},
            {"new_windows", [this] { return new_windows(); }},
            {"menu_choice", [this] { return menu_choice(); }},
            {"backend_lost", [this] { return backend_lost(); }},
            {"restarted", [this] { return restarted(); }},
            {"close", [this] { return close_main(); }},
            {"page_lets_go", [this] { return page_lets_go(); }},
        };
        // The pages' processes ending: the splash's before it is ready, the main window's after
        // the hand-over.
        if (variable("ZALTOR_TEST_SCENARIO") == "page_crash") {
            steps_ = {
                {"splash_crash", [this] { return splash_crash(); }},
                {"splash_reloaded", [this] { return splash_reloaded(); }},
                {"hand_over", [this] { return hand_over(); }},
                {"main_crash", [this] { return main_crash(); }},
                {"main_reloaded", [this] { return main_reloaded(); }},
                {"told", [this] { return told(); }},
                {"close", [this] { return close_main(); }},
                {"page_lets_go", [this] { return page_lets_go(); }},
            };
        }
    }

    void tick() {
        engine_.finish_pending();
        // A step that waits inside the shell (an evaluation asked on the UI thread) lets the
        // timer fire again: only the engine's completions run then.
        if (busy_ || next_ >= steps_.size()) return;
        busy_ = true;
        if (std::chrono::steady_clock::now() > deadline_) {
            report_["failed_at"] = steps_[next_].first;
            write_report();
            zaltor::platform::exit_now(scenario_failed_exit_code);
        }
        if (steps_[next_].second()) report_["steps"].push_back(steps_[next_++].first);
        busy_ = false;
    }

  private:
    FakeWebView* view(const char* label) {
        auto window = shell_.browser_window(label);
        return window ? engine_.view_for(window->hwnd()) : nullptr;
    }

    // The splash page is asked for, served from the executable, and its bridge says it is
    // ready (events wait for that).
    bool splash_page() {
        splash_ = view("splashscreen");
        if (splash_ == nullptr || splash_->navigations.empty()) return false;
        const std::wstring url = splash_->navigations.front();
        const auto served = splash_->request(url);
        report_["splash"] = {{"url", narrow(url).value_or("")},
                             {"answered", served.answered},
                             {"status", served.status},
                             {"headers", narrow(served.headers).value_or("")},
                             {"body_bytes", served.body.size()}};
        splash_->post_from_page(url, ready(splash_->bridge_key()));
        return true;
    }

    // Readiness against the real backend, then the hand-over: the main window is sent to the
    // front end and the splash window closes.
    bool hand_over() {
        main_ = view("main");
        if (main_ == nullptr || shell_.browser_window("splashscreen") != nullptr) return false;
        report_["splash"]["events"] = json::array();
        for (const std::string& text : splash_->delivered()) {
            report_["splash"]["events"].push_back(json::parse(text, nullptr, false));
        }
        report_["splash"]["closed"] = splash_->closed;
        report_["main"] = {{"navigations", as_utf8(main_->navigations)},
                           {"scripts", as_utf8(main_->scripts)}};
        return true;
    }

    // The front end's document is the top-level one of main, at localhost; its calls are
    // answered by id, the same call from 127.0.0.1 is refused, and a document without the key
    // (a frame's) is not answered.
    bool commands() {
        main_->content_loading();
        main_->navigation_completed();
        const std::wstring front = L"http://localhost:8001/";
        const std::string key = main_->bridge_key();
        main_->post_from_page(front, ready(key));
        main_->posted.clear();
        main_->post_from_page(front, call(key, "language", "get_app_language", json::object()));
        main_->post_from_page(L"http://127.0.0.1:8001/",
                              call(key, "from-127", "get_app_language", json::object()));
        main_->post_from_page(front, call("", "keyless", "get_app_language", json::object()));
        main_->post_from_page(front, call(key, "big", "read_text_file",
                                          {{"path", variable("ZALTOR_TEST_BIG_FILE")}}));
        return true;
    }

    bool command_replies() {
        const json found = replies(*main_);
        if (!found.contains("big")) return false;
        std::size_t pieces = main_->posted.size();
        report_["replies"] = found;
        report_["pieces"] = pieces;
        return true;
    }

    // A page's new-window requests: none makes a window; the admitted address goes to the
    // desktop's handler (recorded by the fake engine, not run). The same for a link.
    bool new_windows() {
        report_["new_windows"] = json::array();
        for (const wchar_t* uri :
             {L"https://example.com/docs", L"file:///C:/Windows/notepad.exe"}) {
            report_["new_windows"].push_back(main_->ask_new_window(uri));
        }
        // And top-level navigations, under the start-up's own front end: whether each was
        // cancelled (its own page, a redirect away from it, a link to the web).
        report_["navigations_cancelled"] = json::array();
        for (const PageNavigation& navigation :
             {PageNavigation{L"http://localhost:8001/next", false},
              PageNavigation{L"http://localhost:9999/", true, true},
              PageNavigation{L"https://example.com/help", true}}) {
            report_["navigations_cancelled"].push_back(main_->start_navigation(navigation));
        }
        report_["opened_externally"] = as_utf8(engine_.opened_externally());
        return true;
    }

    // Fichier > Ouvrir, chosen from the main window's menu bar.
    bool menu_choice() {
        if (!menu_posted_) {
            scripts_before_menu_ = main_->scripts.size();
            auto main = shell_.browser_window("main");
            ::PostMessageW(main->hwnd(), WM_COMMAND, main->command_id("open"), 0);
            menu_posted_ = true;
            return false;
        }
        if (main_->scripts.size() == scripts_before_menu_) return false;
        report_["menu_script"] = narrow(main_->scripts.back()).value_or("");
        return true;
    }

    // The backend dies on its own (killed as a crash would end it). The supervision asks the
    // user, in a dialog over the main window, whether to restart it: the test answers.
    bool backend_lost() {
        const int pid = recorded_backend_pid();
        HANDLE backend = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (backend == nullptr) return false;
        ::TerminateProcess(backend, 7);  // the backend this run started
        ::WaitForSingleObject(backend, 5000);
        ::CloseHandle(backend);
        report_["killed_backend"] = pid;
        replaces_before_ = replaces();
        return true;
    }

    // Restarted: a new splash window whose page is served and gets ready, then the hand-over
    // from the new backend sends the main window to the front end again.
    bool restarted() {
        FakeWebView* splash = view("splashscreen");
        if (splash == nullptr || splash == splash_ || splash->navigations.empty()) return false;
        if (!second_splash_ready_) {
            const std::wstring url = splash->navigations.front();
            report_["restart"]["splash_status"] = splash->request(url).status;
            splash->post_from_page(url, ready(splash->bridge_key()));
            second_splash_ready_ = true;
        }
        if (replaces() == replaces_before_) return false;
        report_["restart"]["main_replaced"] = true;
        report_["restart"]["backend"] = recorded_backend_pid();
        return true;
    }

    std::size_t replaces() const {
        return static_cast<std::size_t>(
            std::count(main_->scripts.begin(), main_->scripts.end(),
                       L"window.location.replace('http://localhost:8001/')"));
    }

    // The report is complete; the user closes the main window. What follows (the backend
    // stopped, the process's status) is the test's to see.
    bool close_main() {
        write_report();
        ::PostMessageW(shell_.browser_window("main")->hwnd(), WM_CLOSE, 0, 0);
        return true;
    }

    // The front end's page may keep its window: the close navigates it away (to the window's
    // first page), which runs its beforeunload; this page has nothing unsaved and lets it go.
    bool page_lets_go() {
        const auto& asked = main_->navigations;
        if (asked.size() < 2 || asked.back() != asked.front()) return false;
        main_->complete_navigation(true);
        return true;
    }

    // The page-crash scenario: the engine reports a page's process ended (ProcessFailed), and
    // the shell's rule takes it from there (the splash loaded again and told the start's status;
    // the main window's page loaded again and its user told, in a dialog the test answers).

    // The splash page is asked for and served, then its process ends before its bridge is ready.
    bool splash_crash() {
        splash_ = view("splashscreen");
        if (splash_ == nullptr || splash_->navigations.empty()) return false;
        splash_->request(splash_->navigations.front());
        return splash_->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    }

    // Reloaded by the shell: the new document loads, is served and gets ready; what the start told
    // before and since reaches it.
    bool splash_reloaded() {
        if (splash_->reloads == 0) return false;
        report_["splash_reloads"] = splash_->reloads;
        splash_->content_loading();
        const std::wstring url = splash_->navigations.front();
        report_["splash_again_status"] = splash_->request(url).status;
        splash_->navigation_completed();
        splash_->post_from_page(url, ready(splash_->bridge_key()));
        return true;
    }

    bool main_crash() {
        main_->content_loading();
        main_->navigation_completed();
        return main_->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    }

    bool main_reloaded() {
        if (main_->reloads == 0) return false;
        report_["main_reloads"] = main_->reloads;
        main_->content_loading();
        main_->navigation_completed();
        return true;
    }

    // The user was told in a dialog over the main window; the test has answered it (and says
    // so with the file ZALTOR_TEST_ANSWERED).
    bool told() {
        return std::filesystem::exists(
            zaltor::platform::win32::path_from_utf8(variable("ZALTOR_TEST_ANSWERED")));
    }

    void write_report() {
        report_["engine_violations"] = engine_.violations();
        // The shell's own navigations of the main window that its navigation rule cancelled.
        if (main_) report_["main_cancelled"] = as_utf8(main_->cancelled_navigations);
        std::ofstream(zaltor::platform::win32::path_from_utf8(variable("ZALTOR_TEST_REPORT")),
                      std::ios::binary)
            << report_.dump(2);
    }

    FakeEngine& engine_;
    BrowserShell& shell_;
    std::vector<std::pair<std::string, std::function<bool()>>> steps_;
    std::size_t next_ = 0;
    bool busy_ = false;
    const std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + scenario_limit;
    json report_ = {{"steps", json::array()}};
    FakeWebView* splash_ = nullptr;
    FakeWebView* main_ = nullptr;
    bool menu_posted_ = false;
    std::size_t scripts_before_menu_ = 0;
    std::size_t replaces_before_ = 0;
    bool second_splash_ready_ = false;
};

Scenario* scenario = nullptr;

// Wine's TCP table names no owner (every id is 0), so the shell would take the port's holder
// for another program and never hand over. Here such a holder is the test backend, by the id
// it recorded; on Windows the table names it.
zaltor::platform::PortLookup with_wine_owners(zaltor::platform::PortLookup real) {
    return [real](int port, int group) {
        auto holder = real(port, group);
        if (!holder || holder->pid != 0) return holder;
        if (const int pid = recorded_backend_pid(); pid != 0) {
            holder->pid = pid;
            holder->group = pid;
            holder->in_group = group > 0 && pid == group;
        }
        return holder;
    };
}

// The same for every listener of the port, one socket each.
zaltor::platform::PortListenersLookup with_wine_owners(zaltor::platform::PortListenersLookup real) {
    return [real](int port, int group) {
        auto all = real(port, group);
        const int pid = recorded_backend_pid();
        for (auto& holder : all) {
            if (holder.pid != 0 || pid == 0) continue;
            holder.pid = pid;
            holder.group = pid;
            holder.in_group = group > 0 && pid == group;
        }
        return all;
    };
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
    scenario->tick();
}

}  // namespace

int main() {
    (void)zaltor::platform::secure_process_start();  // as the shell's own entry point
    const zaltor::StartClock clock;
    zaltor::platform::Platform platform = zaltor::platform::desktop_platform();
    platform.port_listener = with_wine_owners(platform.port_listener);
    platform.port_listeners = with_wine_owners(platform.port_listeners);
    platform.check_engine = nullptr;  // the fake engine needs no runtime
    platform.run_shell = [](zaltor::shell::ShellParts parts) {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
            return zaltor::Status::failure("COM could not be initialised on the UI thread");
        }
        // Live until the process ends, as the real shell's do.
        auto* engine = new FakeEngine();
        // The engine failing to start: every environment (or every view) refused with this
        // code, or the user-data folder held by another browser process for this many
        // milliseconds.
        if (const std::string refused = variable("ZALTOR_TEST_ENVIRONMENT_RESULT");
            !refused.empty()) {
            engine->set_environment_result(static_cast<HRESULT>(std::stoul(refused, nullptr, 16)));
        }
        if (const std::string refused = variable("ZALTOR_TEST_CONTROLLER_RESULT");
            !refused.empty()) {
            engine->set_controller_result(static_cast<HRESULT>(std::stoul(refused, nullptr, 16)));
        }
        if (const std::string held = variable("ZALTOR_TEST_FOLDER_HELD_MS"); !held.empty()) {
            engine->hold_user_data_folder(HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
                                          std::chrono::milliseconds(std::stoi(held)));
        }
        auto* shell = new BrowserShell(std::move(parts), engine->engine(piece_bytes));
        if (zaltor::Status started = shell->start(); !started) return started;
        scenario = new Scenario(*engine, *shell);
        ::SetTimer(nullptr, 0, 10, &on_timer);
        return shell->run_message_loop();
    };
    zaltor::BootTrace trace(platform.console, clock);
    zaltor::platform::exit_now(zaltor::run_application(platform, trace));
}
