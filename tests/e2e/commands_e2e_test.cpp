// The native commands through the real bridge: the reference backend's demo page in the main
// window runs each call with window.zaltor.invoke, taking the calls from files this test
// writes (the backend's test driver) and writing back their outcomes. The shell and its
// backend run in process and network namespaces of their own, so that port 8001 and the
// shell's clean-up sweep reach only what the test started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/essential_install.h"
#include "support/installation.h"
#include "support/page_driver.h"
#include "support/shell_process.h"
#include "support/x11_windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zaltor::e2e;
using nlohmann::json;

class CommandsRun {
  public:
    CommandsRun() {
        inst.add_file("edition_manifest.json", kEssentialEditionManifest);
        install_reference_backend(inst);
        auto& env = inst.environment();
        env["ZALTOR_REF_READY_DELAY_MS"] = "0";
        env["ZALTOR_REF_TEST_DRIVER"] = driver_dir().string();
        env["ZALTOR_REF_RECORD"] = record_path().string();
        env["ZT_NS_DIR"] = ns_dir().string();
    }
    ~CommandsRun() {
        std::ofstream(ns_dir() / "done").flush();
        if (shell) shell->wait_exit(10s);
    }

    Installation inst;
    std::unique_ptr<ShellProcess> shell;
    PageDriver driver{driver_dir()};

    // Kept apart from the files the shell writes: both hold the token.
    fs::path test_dir() const { return inst.root() / "test-only"; }
    fs::path driver_dir() const { return test_dir() / "driver"; }
    fs::path record_path() const { return test_dir() / "backend.record"; }
    fs::path ns_dir() const { return test_dir(); }
    fs::path boot_log() const { return essential_boot_log(inst); }

    void start() {
        const fs::path init = test_dir() / "ns-init.sh";
        std::ofstream(init) << kKeepNamespaceInit;
        shell = start_in_namespaces(inst, init);
    }
    int inner_pid() {
        const fs::path file = ns_dir() / "inner.pid";
        shell->wait_until([&] { return !read_file(file).empty(); }, 30s);
        return std::atoi(read_file(file).c_str());
    }
    // The first shell's exit status, once it ended.
    std::optional<int> first_shell_status() const {
        const std::string text = read_file(ns_dir() / "status");
        if (text.empty()) return std::nullopt;
        return std::atoi(text.c_str());
    }

    // Puts a call for the page and returns its id.
    std::string post(const std::string& command, const json& args) {
        return driver.post(command, args);
    }
    // The outcome {"ok", "value"} or {"ok": false, "error"} of call `id`; null at the deadline.
    json outcome(const std::string& id, std::chrono::milliseconds deadline = 60s) {
        return driver.outcome(*shell, id, deadline);
    }
    json invoke(const std::string& command, const json& args = json::object()) {
        return outcome(post(command, args));
    }
    // The value of a call that must succeed.
    json value(const std::string& command, const json& args = json::object()) {
        json result = invoke(command, args);
        EXPECT_TRUE(result.is_object() && result.value("ok", false))
            << command << " " << args.dump() << " -> " << result.dump() << "\n"
            << transcript();
        return result.is_object() ? result.value("value", json()) : json();
    }

    std::vector<json> record() const { return json_lines(record_path()); }
    std::vector<json> events(const std::string& name) const {
        std::vector<json> found;
        for (auto& e : record()) {
            if (e.value("event", "") == name) found.push_back(e);
        }
        return found;
    }

    std::string transcript() const { return shell ? shell->transcript() : std::string(); }
};

class CommandsE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
        if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "unshare is not installed";
    }

    // Starts the run and waits for the page to answer its first call.
    void start(CommandsRun& run) {
        run.start();
        ASSERT_TRUE(run.shell->wait_for_err("] fastapi_thread: main_window_shown", 90s))
            << run.transcript();
        ASSERT_EQ(run.value("is_dev_mode"), false);
    }

    static std::string token_received(const CommandsRun& run, size_t start_index = 0) {
        auto starts = run.events("start");
        if (starts.size() <= start_index) return {};
        return starts[start_index]["env"].value("ZALTOR_SECURITY_TOKEN", "");
    }
};

// Every file under `root` (but `skip`) whose bytes contain `secret`.
std::vector<fs::path> files_containing(const fs::path& root, const fs::path& skip,
                                       const std::string& secret) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto& path = entry.path();
        if (path.string().starts_with(skip.string()) || !entry.is_regular_file()) continue;
        if (read_file(path).find(secret) != std::string::npos) found.push_back(path);
    }
    return found;
}

TEST_F(CommandsE2e, TokenFilesAndApiAccessThroughThePageThenNoTokenAnywhere) {
    CommandsRun run;
    run.inst.environment()["ZALTOR_REF_PENDING"] = "lab-client,other-client";
    start(run);
    if (HasFatalFailure()) return;

    // The page's token is the one the backend received.
    const std::string token = token_received(run);
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << token;
    EXPECT_EQ(run.value("get_security_token"), token);

    // A UTF-8 text with accents goes to disk and comes back unchanged.
    const fs::path file = run.inst.root() / "données" / "échantillon.txt";
    fs::create_directories(file.parent_path());
    const std::string text = "Échantillon n°3 : δ¹⁸O = −4,2 ‰ — été\n";
    EXPECT_EQ(run.value("write_text_file", {{"path", file.string()}, {"content", text}}), nullptr);
    EXPECT_EQ(read_file(file), text);
    EXPECT_EQ(run.value("read_text_file", {{"path", file.string()}}), text);
    EXPECT_TRUE(
        in_order(run.shell->out_lines(),
                 {"[Command] write_text_file: " + file.string() + " (" +
                      std::to_string(text.size()) + " bytes)",
                  "  ✅ File written successfully", "[Command] read_text_file: " + file.string(),
                  "  ✅ File read: " + std::to_string(text.size()) + " bytes"}))
        << run.transcript();

    // Grant, check, change the mode, revoke.
    json pending = run.value("get_pending_authorizations");
    ASSERT_EQ(pending["pending"].size(), 2u) << pending.dump();
    EXPECT_EQ(pending["pending"][0]["client_id"], "lab-client");
    EXPECT_EQ(run.value("resolve_authorization",
                        {{"clientId", "lab-client"}, {"authorized", true}, {"remember", true}}),
              true);
    EXPECT_EQ(run.value("resolve_authorization",
                        {{"clientId", "other-client"}, {"authorized", false}, {"remember", false}}),
              false);
    EXPECT_EQ(run.value("get_pending_authorizations")["pending"], json::array());
    json config = run.value("get_api_access_config");
    ASSERT_EQ(config["authorized_clients"].size(), 1u) << config.dump();
    EXPECT_EQ(config["authorized_clients"][0]["client_id"], "lab-client");
    EXPECT_EQ(run.value("set_api_access_mode", {{"mode", "open"}}), true);
    EXPECT_EQ(run.value("get_api_access_config")["mode"], "open");
    EXPECT_EQ(run.value("revoke_api_client", {{"clientId", "lab-client"}}), true);
    EXPECT_EQ(run.value("revoke_api_client", {{"clientId", "lab-client"}}), false);
    EXPECT_EQ(run.value("get_api_access_config")["authorized_clients"], json::array());
    // An argument error never reaches the backend.
    json refused = run.invoke("resolve_authorization",
                              {{"clientId", "x"}, {"authorized", "true"}, {"remember", true}});
    EXPECT_EQ(refused.value("ok", true), false) << refused.dump();
    // The splash page's close request is no command of the front end: the main window stays.
    json not_a_command = run.invoke("close_window");
    EXPECT_EQ(not_a_command.value("ok", true), false) << not_a_command.dump();
    EXPECT_EQ(not_a_command.value("error", ""), "command close_window not found");

    // Each administration request carried this run's token; the grant's body is compact.
    int local_requests = 0;
    for (const auto& e : run.events("request")) {
        const std::string path = e.value("path", "");
        if (!path.starts_with("/api/local/")) continue;
        ++local_requests;
        EXPECT_EQ(e["headers"].value("X-Zaltor-Token", ""), token) << e.dump();
        EXPECT_EQ(e.value("status", 0), 200) << e.dump();
        if (path == "/api/local/authorize-client" &&
            e.value("body", "").find("lab") != std::string::npos) {
            EXPECT_EQ(e["body"], R"({"client_id":"lab-client","authorized":true,"remember":true})");
        }
    }
    EXPECT_GE(local_requests, 10);  // ours, and those of the page's own panel

    // A full run: close the main window as a window manager does and wait for the end.
    X11Session x;
    ASSERT_TRUE(x.connected());
    auto main = x.wait_for_window(run.inner_pid(), is_main, 30s);
    ASSERT_TRUE(main) << run.transcript();
    ASSERT_TRUE(x.request_close(main->id));
    ASSERT_TRUE(run.shell->wait_until([&] { return run.first_shell_status().has_value(); }, 30s))
        << run.transcript();
    EXPECT_EQ(run.first_shell_status(), 0);

    // The token shows in no line and no file of the shell (the test's own files aside).
    EXPECT_EQ(run.shell->out().find(token), std::string::npos) << run.shell->out();
    EXPECT_EQ(run.shell->err().find(token), std::string::npos) << run.shell->err();
    EXPECT_FALSE(read_file(run.boot_log()).empty());
    EXPECT_EQ(files_containing(run.inst.root(), run.test_dir(), token), std::vector<fs::path>{});
}

TEST_F(CommandsE2e, LanguageChangeThenRelaunchBringsUpAnEnglishShellWithANewBackend) {
    CommandsRun run;
    start(run);
    if (HasFatalFailure()) return;
    const std::string first_token = token_received(run);
    ASSERT_FALSE(first_token.empty());
    const int first_backend = run.events("start")[0].value("pid", 0);

    EXPECT_EQ(run.value("get_app_language"), "fr");
    EXPECT_EQ(run.value("set_app_language", {{"language", "en"}}), nullptr);
    EXPECT_EQ(run.value("get_app_language"), "en");
    run.post("relaunch_app", json::object());

    // The first shell printed the command, stopped its backend and ended with status 0.
    ASSERT_TRUE(run.shell->wait_until([&] { return run.first_shell_status().has_value(); }, 60s))
        << run.transcript();
    EXPECT_EQ(run.first_shell_status(), 0);
    ASSERT_TRUE(run.shell->wait_for_out("[Startup] Language: en", 60s)) << run.transcript();
    EXPECT_TRUE(in_order(run.shell->out_lines(),
                         {"[Command] set_app_language: en", "[Command] relaunch_app",
                          "[App] Backend arrêté", "[Startup] Language: en"}))
        << run.transcript();

    // The new shell runs with a new backend and a new token; the old backend was asked to
    // stop and ended.
    ASSERT_TRUE(run.shell->wait_until([&] { return run.events("start").size() >= 2; }, 60s))
        << run.transcript();
    const auto shutdowns = run.events("shutdown");
    ASSERT_EQ(shutdowns.size(), 1u) << read_file(run.record_path());
    EXPECT_EQ(shutdowns[0].value("pid", 0), first_backend);
    bool old_backend_ended = false;
    for (const auto& e : run.events("exit"))
        old_backend_ended |= e.value("pid", 0) == first_backend;
    EXPECT_TRUE(old_backend_ended) << read_file(run.record_path());
    const std::string second_token = token_received(run, 1);
    EXPECT_TRUE(std::regex_match(second_token, std::regex("[A-Za-z0-9_-]{43}")));
    EXPECT_NE(second_token, first_token);

    // The new shell's page answers with the new token and the stored language.
    EXPECT_EQ(run.value("get_security_token"), second_token);
    EXPECT_EQ(run.value("get_app_language"), "en");
}

// The main window reopens where it was closed; a stored place on no monitor gives the default
// size, centred. (Without a window manager the test moves and resizes the window itself, with
// the request a window manager or xdotool would make.)
TEST_F(CommandsE2e, MainWindowReopensWhereItWasClosed) {
    CommandsRun run;
    X11Session x11;
    ASSERT_TRUE(x11.connected());
    const fs::path place_file = run.inst.local_app_data() / "Zaltor Essential" / "window.json";
    const fs::path config_file = run.inst.local_app_data() / "Zaltor Essential" / "config.json";

    // Starts the shell anew and returns its main window once shown.
    auto start_shell = [&]() -> std::optional<X11Window> {
        fs::remove(run.ns_dir() / "inner.pid");
        fs::remove(run.ns_dir() / "status");
        start(run);
        if (::testing::Test::HasFatalFailure()) return std::nullopt;
        return x11.wait_for_window(
            run.inner_pid(),
            [](const X11Window& w) { return w.viewable && w.title == "Zaltor Essential"; }, 30s);
    };
    auto close_shell = [&](const X11Window& window) {
        ASSERT_TRUE(x11.request_close(window.id));
        ASSERT_TRUE(
            run.shell->wait_until([&] { return run.first_shell_status().has_value(); }, 60s))
            << run.transcript();
        EXPECT_EQ(run.first_shell_status(), 0);
    };
    auto geometry = [](const X11Window& w) {
        return std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) +
               "x" + std::to_string(w.height);
    };

    auto first = start_shell();
    ASSERT_TRUE(first) << run.transcript();
    // The window class names the edition.
    EXPECT_EQ(first->class_name, "com.zaltor.zaltor_essential");
    EXPECT_EQ(first->class_class, "com.zaltor.zaltor_essential");
    ASSERT_TRUE(x11.move_resize(first->id, 120, 70, 1000, 640));
    ASSERT_TRUE(run.shell->wait_until(
        [&] {
            auto now = x11.windows_of(run.inner_pid());
            return std::any_of(now.begin(), now.end(), [&](const X11Window& w) {
                return w.id == first->id && geometry(w) == "120,70 1000x640";
            });
        },
        10s));
    close_shell(*first);
    const json stored = json::parse(read_file(place_file), nullptr, false);
    EXPECT_EQ(stored, json::parse(R"({"x": 120, "y": 70, "width": 1000, "height": 640,
                                      "maximized": false})"))
        << read_file(place_file);
    EXPECT_EQ(json::parse(read_file(config_file)).size(), 2u) << "config.json keeps its two keys";

    auto second = start_shell();
    ASSERT_TRUE(second) << run.transcript();
    EXPECT_EQ(geometry(*second), "120,70 1000x640");
    close_shell(*second);

    // A place on no monitor: 1400 x 900, centred on the screen.
    std::ofstream(place_file, std::ios::trunc)
        << R"({"x": 6000, "y": 4000, "width": 1000, "height": 640, "maximized": false})";
    const std::string centred = std::to_string((x11.screen_width() - 1400) / 2) + "," +
                                std::to_string((x11.screen_height() - 900) / 2) + " 1400x900";
    auto third = start_shell();
    ASSERT_TRUE(third) << run.transcript();
    EXPECT_EQ(geometry(*third), centred);
    close_shell(*third);

    // A strip of 1 x 1 (below the usable minimum) opens at the default too, and Fichier >
    // Quitter stores the place as a close does.
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    std::ofstream(place_file, std::ios::trunc)
        << R"({"x": 10, "y": 10, "width": 1, "height": 1, "maximized": false})";
    auto fourth = start_shell();
    ASSERT_TRUE(fourth) << run.transcript();
    EXPECT_EQ(geometry(*fourth), centred);
    const std::string quit = "xdotool windowfocus --sync " + std::to_string(fourth->id) +
                             " && xdotool key --delay 300 F10 Up Return";
    ASSERT_EQ(std::system(quit.c_str()), 0);
    ASSERT_TRUE(run.shell->wait_until([&] { return run.first_shell_status().has_value(); }, 60s))
        << run.transcript();
    EXPECT_EQ(run.first_shell_status(), 0);
    const json quitted = json::parse(read_file(place_file), nullptr, false);
    ASSERT_TRUE(quitted.is_object()) << read_file(place_file);
    EXPECT_EQ(quitted.value("width", 0), 1400) << read_file(place_file);
    EXPECT_EQ(quitted.value("height", 0), 900) << read_file(place_file);
}

// Links of the front end to admitted addresses go to the desktop's default handler, here a
// recording one named the default for those schemes in the user's own associations, each once;
// the main window stays on the front end, whose page still answers.
TEST_F(CommandsE2e, AdmittedLinksReachTheDesktopsHandlerOnceAndTheFrontEndStays) {
    CommandsRun run;
    const fs::path opened = run.test_dir() / "opened.txt";
    const fs::path opener = run.test_dir() / "opener.sh";
    fs::create_directories(run.test_dir());
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    const fs::path applications = run.inst.data_home() / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "zaltor-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << opener.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
           "x-scheme-handler/mailto;\n";
    fs::create_directories(run.inst.config_home());
    std::ofstream(run.inst.config_home() / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=zaltor-test-opener.desktop\n"
           "x-scheme-handler/https=zaltor-test-opener.desktop\n"
           "x-scheme-handler/mailto=zaltor-test-opener.desktop\n";
    start(run);
    if (HasFatalFailure()) return;

    const std::vector<std::pair<std::string, std::string>> links = {
        {"https://example.com/doc", "_blank"},
        {"mailto:someone@example.com", "_blank"},
        {"https://example.com/in-place", "_self"},
        {"http://localhost:9999/", "_self"},
    };
    for (const auto& [url, target] : links) {
        EXPECT_EQ(run.value("test_open_link", {{"url", url}, {"target", target}}), nullptr);
    }
    const auto recorded = [&] { return lines_of(read_file(opened)); };
    EXPECT_TRUE(run.shell->wait_until([&] { return recorded().size() >= links.size(); }, 30s))
        << read_file(opened) << run.transcript();
    std::this_thread::sleep_for(1s);
    std::vector<std::string> urls;
    for (const auto& link : links) urls.push_back(link.first);
    EXPECT_EQ(recorded(), urls);
    // Still the front end's page, which answers.
    EXPECT_EQ(run.value("is_dev_mode"), false);
}

// What pages and a hostile backend can throw at the shell: after each, the shell still runs,
// its page is answered within 2 s, and closing the window still stops the backend cleanly.
TEST_F(CommandsE2e, HostileInputLeavesTheShellAnsweringAndTheBackendStoppedAtClose) {
    CommandsRun run;
    start(run);
    if (HasFatalFailure()) return;
    const std::string config_url = "http://127.0.0.1:8001/api/local/api-access-config";
    const std::string timed_out = "request timed out after 10000 ms for url (" + config_url + ")";
    struct Row {
        std::string input;
        std::string hostile_answer;  // empty: the backend answers normally
        std::string command;
        json args;
        std::string error;  // empty: the call succeeds
    };
    const Row rows[] = {
        {"a link to an http address of 100 000 characters",
         "",
         "test_open_link",
         {{"url", "https://a" + std::string(100'000, 'b')}},
         ""},
        {"an API-access answer nested 100 000 deep",
         "deep",
         "get_api_access_config",
         {},
         "error decoding response body: nesting deeper than 64 levels"},
        {"an API-access answer trickling at 1 byte/s",
         "trickle",
         "get_api_access_config",
         {},
         timed_out},
        {"a backend that accepts and never answers",
         "silent",
         "get_api_access_config",
         {},
         timed_out},
        {"a 100 MB API-access answer",
         "huge",
         "get_api_access_config",
         {},
         "error decoding response body: response body larger than 16777216 bytes"},
    };
    const fs::path hostile = run.driver_dir() / "hostile-answer";
    // Written beside, then renamed: the backend reads the file at each request.
    const auto answer_hostile = [&](const std::string& name) {
        { std::ofstream(run.driver_dir() / "hostile.tmp") << name; }
        fs::rename(run.driver_dir() / "hostile.tmp", hostile);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        answer_hostile(row.hostile_answer);
        const json outcome = run.invoke(row.command, row.args);
        ASSERT_TRUE(outcome.is_object()) << run.transcript();
        if (row.error.empty()) {
            EXPECT_EQ(outcome.value("ok", false), true) << outcome.dump();
        } else {
            EXPECT_EQ(outcome.value("ok", true), false) << outcome.dump();
            EXPECT_EQ(outcome.value("error", ""), row.error);
        }
        fs::remove(hostile);
        const auto asked = std::chrono::steady_clock::now();
        const json answer = run.outcome(run.post("is_dev_mode", json::object()), 30s);
        ASSERT_TRUE(answer.is_object()) << run.transcript();
        EXPECT_EQ(answer.value("value", json()), false) << answer.dump();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    }
    EXPECT_EQ(run.value("get_api_access_config")["mode"], "approval");

    // The window is closed while a request trickles: the close is honoured once it ends.
    X11Session x;
    ASSERT_TRUE(x.connected());
    auto main = x.wait_for_window(run.inner_pid(), is_main, 30s);
    ASSERT_TRUE(main) << run.transcript();
    answer_hostile("trickle");
    run.post("get_api_access_config", json::object());
    // Time for the page to take the call and the shell to send the request.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(x.request_close(main->id));
    ASSERT_TRUE(run.shell->wait_until([&] { return run.first_shell_status().has_value(); }, 60s))
        << run.transcript();
    EXPECT_EQ(run.first_shell_status(), 0);
    EXPECT_EQ(run.events("shutdown").size(), 1u) << read_file(run.record_path());
    EXPECT_EQ(run.events("exit").size(), 1u) << read_file(run.record_path());
}

// The page's commands wait off the UI thread: a window closed while one waits on a backend that
// never answers ends the shell at once, well before the request would time out (10 s), with
// the backend stopped as at any close.
TEST_F(CommandsE2e, ClosingWhileACommandWaitsOnASilentBackendEndsTheShellAtOnce) {
    CommandsRun run;
    start(run);
    if (HasFatalFailure()) return;
    X11Session x;
    ASSERT_TRUE(x.connected());
    auto main = x.wait_for_window(run.inner_pid(), is_main, 30s);
    ASSERT_TRUE(main) << run.transcript();
    { std::ofstream(run.driver_dir() / "hostile.tmp") << "silent"; }
    fs::rename(run.driver_dir() / "hostile.tmp", run.driver_dir() / "hostile-answer");
    run.post("get_api_access_config", json::object());
    run.post("is_dev_mode", json::object());  // waits its turn behind the first
    // Time for the page to make the calls and the shell to send the request.
    std::this_thread::sleep_for(2s);
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(x.request_close(main->id));
    ASSERT_TRUE(run.shell->wait_until([&] { return run.first_shell_status().has_value(); }, 60s))
        << run.transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 8s) << run.transcript();
    EXPECT_EQ(run.first_shell_status(), 0);
    EXPECT_EQ(run.events("shutdown").size(), 1u) << read_file(run.record_path());
    EXPECT_EQ(run.events("exit").size(), 1u) << read_file(run.record_path());
}

}  // namespace
