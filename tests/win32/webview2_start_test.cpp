// The Windows shell's whole start and close against a real backend process, with the fake
// WebView2 engine in the shell (fake_start/fake_start_main.cpp: the real start-up on the
// layer's real windows, a script of the pages' side on its timer). The installation is laid out
// as the packages lay it out, the backend with its digest in backend.manifest.json; the
// backend (fake_start/test_backend.cpp) listens on 127.0.0.1:8001 and records what it was given
// and asked. The test reads the page script's report, the backend's record and the exit status.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/sha256_file.h"
#include "dialog_reader.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "started_shell.h"
#include "support/file_text.h"
#include "support/temp_env.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using json = nlohmann::json;
using platform::win32::narrow;
using platform::win32::widen;

std::vector<json> json_lines(const fs::path& path) {
    std::vector<json> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
    }
    return lines;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(WebView2StartTest, StartsTheBackendHandsOverAnswersThePageAndStopsTheBackendOnClose) {
    testing::TempDir dir;
    const fs::path app = dir.path() / "Zaltor Essential";
    const fs::path local = dir.path() / "local";
    fs::create_directories(app);
    fs::create_directories(local);
    fs::copy_file(platform::win32::path_from_utf8(ZALTOR_TEST_FAKE_START_EXE),
                  app / "zaltor_essential.exe");
    const fs::path backend = app / "zaltor_backend-x86_64-pc-windows-msvc.exe";
    fs::copy_file(platform::win32::path_from_utf8(ZALTOR_TEST_BACKEND_EXE), backend);
    const auto digest = sha256_file(platform::os_platform(), backend);
    ASSERT_TRUE(digest) << digest.error();
    std::ofstream(app / "backend.manifest.json", std::ios::binary)
        << json{{"sha256", digest.value()}}.dump();
    // An edition with folders and a registry key of this test's own.
    const std::string key = "Software\\ZaltorTests\\start-" + dir.path().filename().string();
    std::ofstream(app / "edition_manifest.json", std::ios::binary) << json{
        {"id", "zaltor_essential"},
        {"display_name", "Zaltor Essential"},
        {"appdata_subdir", "ZaltorStartTest"},
        {"hkcu_key", key}}.dump();
    struct KeyRemover {
        std::wstring key;
        ~KeyRemover() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
    } remover{*widen(key)};

    // A file that takes several pieces to reach the page, with characters of two and three
    // bytes across their boundaries.
    std::string big;
    while (big.size() < 300 * 1024) big += "ligne é \"€\" \\ fin\n";
    const fs::path big_file = dir.path() / "grand fichier é.txt";
    std::ofstream(big_file, std::ios::binary) << big;

    const fs::path report_file = dir.path() / "report.json";
    const fs::path record_file = dir.path() / "backend-record.jsonl";
    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", local.string());
    env.set("APPDATA", (dir.path() / "roaming").string());
    env.set("ZALTOR_TEST_REPORT", narrow(report_file.wstring()).value_or(""));
    env.set("ZALTOR_TEST_BACKEND_RECORD", narrow(record_file.wstring()).value_or(""));
    env.set("ZALTOR_TEST_BIG_FILE", narrow(big_file.wstring()).value_or(""));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const fs::path out_path = dir.path() / "output.txt";
    HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + (app / "zaltor_essential.exe").wstring() + L"\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 app.c_str(), &si, &pi));
    ::CloseHandle(out);
    platform::win32::Handle process(pi.hProcess);
    platform::win32::Handle thread(pi.hThread);
    // After the hand-over the page's side kills the backend: the user is asked, over the main
    // window, and restarts it.
    HWND lost =
        testing::wait_for_dialog(pi.dwProcessId, "Zaltor Essential", std::chrono::seconds(120));
    std::vector<std::string> buttons;
    std::string statics;
    if (lost != nullptr) {
        buttons = testing::texts(testing::dialog_controls(lost, L"Button"));
        for (const auto& text : testing::texts(testing::dialog_controls(lost, L"Static"))) {
            statics += text + "\n";
        }
        EXPECT_TRUE(testing::press_button(lost, "Redémarrer"));
    }
    const std::optional<DWORD> ended = testing::exit_code_of_started_shell(pi.hProcess, 150'000);
    if (!ended) FAIL() << "the shell did not end; its output:\n" << read_file(out_path);
    const DWORD code = *ended;
    const std::string output = read_file(out_path);
    EXPECT_EQ(code, 0u) << output;

    const json report = json::parse(read_file(report_file), nullptr, false);
    ASSERT_TRUE(report.is_object()) << output;
    ASSERT_FALSE(report.contains("failed_at")) << report.dump(2) << "\n" << output;
    // The whole run kept the engine's rules (UI thread, no completion awaited in a handler,
    // no navigation before the document scripts).
    EXPECT_EQ(report["engine_violations"], json::array()) << report.dump(2);
    // Every step of the pages' side ran; the last one, the close, wrote this report.
    EXPECT_EQ(report["steps"], (json{"splash_page", "hand_over", "commands", "command_replies",
                                     "new_windows", "menu_choice", "backend_lost", "restarted"}))
        << report.dump(2);

    // The dialog, in the configured language (French), with its two answers.
    ASSERT_NE(lost, nullptr) << output;
    EXPECT_EQ(buttons, (std::vector<std::string>{"Redémarrer", "Quitter"}));
    EXPECT_TRUE(has(statics, "Le serveur s'est arrêté (code 7).")) << statics;
    EXPECT_TRUE(
        has(statics, "Redémarrez-le pour reprendre votre travail, ou quittez l'application."))
        << statics;

    // The splash page, from the executable, under its policy; the supervisor's events reach it.
    const json& splash = report["splash"];
    EXPECT_EQ(splash["url"], "zaltor://localhost/splash_zaltor_essential.html");
    EXPECT_EQ(splash["status"], 200);
    EXPECT_GT(splash["body_bytes"].get<std::size_t>(), 1000u);
    const std::string headers = splash["headers"];
    EXPECT_TRUE(has(headers, "Content-Type: text/html; charset=utf-8\r\n")) << headers;
    EXPECT_TRUE(has(headers,
                    "Content-Security-Policy: default-src 'self'; script-src 'self' "
                    "'unsafe-inline' 'unsafe-eval'"))
        << headers;
    EXPECT_TRUE(has(headers, "connect-src 'self' http://localhost:8001 ws://localhost:8001"))
        << headers;
    const json& events = splash["events"];
    EXPECT_NE(std::find(events.begin(), events.end(),
                        json{{"v", 1}, {"event", "set-language"}, {"payload", "fr"}}),
              events.end())
        << events.dump();
    for (const char* status :
         {"Initialisation d'Zaltor...", "Serveur prêt !", "Chargement de l'interface..."}) {
        EXPECT_NE(std::find(events.begin(), events.end(),
                            json{{"v", 1}, {"event", "loading-status"}, {"payload", status}}),
                  events.end())
            << status << " in " << events.dump();
    }
    EXPECT_EQ(splash["closed"], true);

    // The hand-over sent the main window to the front end, and its rule let the shell's own
    // pages through.
    EXPECT_EQ(report["main_cancelled"], json::array()) << report["main_cancelled"].dump();
    const auto& scripts = report["main"]["scripts"];
    EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                        "window.location.replace('http://localhost:8001/')"),
              scripts.end())
        << scripts.dump();

    // Calls answered by id for the top-level localhost document only.
    const json& replies = report["replies"];
    EXPECT_EQ(replies["language"],
              (json{{"v", 1}, {"id", "language"}, {"ok", true}, {"value", "fr"}}));
    EXPECT_EQ(replies["from-127"]["ok"], false);
    EXPECT_EQ(replies["from-127"]["error"], "not allowed");
    EXPECT_FALSE(replies.contains("keyless")) << replies.dump();
    EXPECT_EQ(replies["big"]["ok"], true) << replies["big"].dump();
    EXPECT_TRUE(replies["big"].value("value", "") == big) << "the file's text arrived altered";
    EXPECT_GT(report["pieces"].get<std::size_t>(), 4u);

    // New-window requests make no window; the main window stays on the start-up's front end;
    // only the admitted addresses reached the desktop.
    EXPECT_EQ(report["new_windows"], (json{true, true}));
    EXPECT_EQ(report["navigations_cancelled"], (json{false, true, true}));
    EXPECT_EQ(report["opened_externally"],
              (json{"https://example.com/docs", "https://example.com/help"}));

    EXPECT_EQ(report["menu_script"], "if (window.menuHandlers) window.menuHandlers.open()");
    EXPECT_TRUE(has(output, "Menu: Ouvrir")) << output;

    // Each backend got the run's one token, the network mode and the edition: the first was
    // killed, the second, started by Redémarrer, was asked to shut down by the close and is
    // gone; the front end came back from it.
    const std::vector<json> record = json_lines(record_file);
    std::vector<json> starts;
    std::vector<std::string> backend_events;
    for (const json& entry : record) {
        backend_events.push_back(entry.value("event", ""));
        if (entry.value("event", "") == "start") starts.push_back(entry);
    }
    EXPECT_EQ(backend_events, (std::vector<std::string>{"start", "start", "shutdown", "exit"}))
        << read_file(record_file);
    ASSERT_EQ(starts.size(), 2u) << read_file(record_file);
    EXPECT_EQ(starts[0]["token"].get<std::string>().size(), 43u);
    EXPECT_EQ(starts[1]["token"], starts[0]["token"]);
    for (const json& start : starts) {
        EXPECT_EQ(start["network_mode"], "standard");
        EXPECT_EQ(start["edition"], "zaltor_essential");
    }
    EXPECT_EQ(report["killed_backend"], starts[0]["pid"]);
    EXPECT_EQ(report["restart"]["backend"], starts[1]["pid"]);
    EXPECT_EQ(report["restart"]["splash_status"], 200);
    EXPECT_EQ(report["restart"]["main_replaced"], true);
    EXPECT_TRUE(has(output, "[App] Redémarrage du backend...")) << output;
    const DWORD backend_pid = starts[1]["pid"].get<DWORD>();
    if (HANDLE left = ::OpenProcess(SYNCHRONIZE, FALSE, backend_pid)) {
        EXPECT_EQ(::WaitForSingleObject(left, 5000), WAIT_OBJECT_0)
            << "the backend outlived the shell";
        ::CloseHandle(left);
    }
    const std::string boot = read_file(local / "ZaltorStartTest" / "logs" / "boot.log");
    EXPECT_TRUE(has(boot, "fastapi_thread: main_window_shown")) << boot;
}

}  // namespace
}  // namespace zaltor
