// The Windows shell's real start-up (fake_start/fake_start_main.cpp) where the engine fails:
//  - its environment cannot be made (the fake engine refusing it): the start fails visibly, as
//    every engine's does. A message box in the configured language says that the application
//    could not start and why, boot.log keeps the French line, no backend was started, and the
//    process ends with status 101. A user-data folder still held after the one retry (a
//    relaunch whose previous browser process does not let go) ends the same way;
//  - a page's process ends (ProcessFailed): the splash's during the start is loaded again and
//    told the start's status, the main window's after the hand-over is loaded again and its
//    user told in the menu's language, and the shell runs on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// An installation of the fake-engine shell with the test backend, as the packages lay it out,
// in `app` (an edition of its own whose settings are under `key`).
void lay_out(const fs::path& app, const std::string& key, const char* language,
             const char* appdata_subdir, bool with_manifest) {
    fs::create_directories(app);
    fs::copy_file(platform::win32::path_from_utf8(ZALTOR_TEST_FAKE_START_EXE),
                  app / "zaltor_essential.exe");
    const fs::path backend = app / "zaltor_backend-x86_64-pc-windows-msvc.exe";
    fs::copy_file(platform::win32::path_from_utf8(ZALTOR_TEST_BACKEND_EXE), backend);
    if (with_manifest) {
        const auto digest = sha256_file(platform::os_platform(), backend);
        ASSERT_TRUE(digest) << digest.error();
        std::ofstream(app / "backend.manifest.json", std::ios::binary)
            << nlohmann::json{{"sha256", digest.value()}}.dump();
    }
    std::ofstream(app / "edition_manifest.json", std::ios::binary) << nlohmann::json{
        {"id", "zaltor_essential"},
        {"display_name", "Zaltor Essential"},
        {"appdata_subdir", appdata_subdir},
        {"hkcu_key", key}}.dump();
    const std::wstring wide_key = *platform::win32::widen(key);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, wide_key.c_str(), L"Language", REG_SZ,
                                platform::win32::widen(language)->c_str(),
                                static_cast<DWORD>((std::string(language).size() + 1) * 2)),
              ERROR_SUCCESS);
}

struct KeyRemover {
    std::wstring key;
    ~KeyRemover() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
};

// Starts `exe` in `app` with its output to `out_path`.
PROCESS_INFORMATION start_shell(const fs::path& app, const fs::path& out_path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + (app / "zaltor_essential.exe").wstring() + L"\"";
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, app.c_str(),
                          &si, &pi)) {
        pi = {};
    }
    ::CloseHandle(out);
    return pi;
}
using json = nlohmann::json;
using platform::win32::narrow;
using platform::win32::widen;
using testing::read_file;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Case {
    const char* name;
    const char* language;
    const char* variable;  // how the fake engine refuses
    const char* value;
    const char* headline;  // the box's first line
    const char* reason;    // the reason, in the box and in boot.log
    const char* console;   // a line of the shell's own on its console
    bool set_up;           // the set-up ran (a view refused): what it started is stopped
};

// The process ids of the backends the test backend's record says were started.
std::vector<DWORD> started_backends(const fs::path& record) {
    std::vector<DWORD> pids;
    std::istringstream in(read_file(record));
    for (std::string line; std::getline(in, line);) {
        const json entry = json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == "start")
            pids.push_back(entry.value("pid", DWORD{0}));
    }
    return pids;
}

class EngineStartFailureTest : public ::testing::TestWithParam<Case> {};

TEST_P(EngineStartFailureTest, TheBoxSaysWhyNoBackendStartsAndTheStatusIs101) {
    const Case& c = GetParam();
    testing::TempDir dir;
    const fs::path app = dir.path() / "Zaltor Essential";
    const fs::path local = dir.path() / "local";
    fs::create_directories(local);
    const std::string key = "Software\\ZaltorTests\\engine-" + dir.path().filename().string();
    const KeyRemover remover{*widen(key)};
    lay_out(app, key, c.language, "ZaltorEngineFailureTest", true);
    if (::testing::Test::HasFatalFailure()) return;

    const fs::path record_file = dir.path() / "backend-record.jsonl";
    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", local.string());
    env.set("APPDATA", (dir.path() / "roaming").string());
    env.set("ZALTOR_TEST_REPORT", narrow((dir.path() / "report.json").wstring()).value_or(""));
    env.set("ZALTOR_TEST_BACKEND_RECORD", narrow(record_file.wstring()).value_or(""));
    env.set(c.variable, c.value);

    const fs::path out_path = dir.path() / "output.txt";
    const PROCESS_INFORMATION pi = start_shell(app, out_path);
    ASSERT_NE(pi.hProcess, nullptr);
    platform::win32::Handle process(pi.hProcess);
    platform::win32::Handle thread(pi.hThread);

    HWND box = testing::wait_for_dialog(pi.dwProcessId, "Zaltor Essential");
    std::string shown;
    if (box != nullptr) {
        for (const auto& text : testing::texts(testing::dialog_controls(box, L"Static")))
            shown += text + "\n";
        // The process waits for the user while the box is up.
        EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(testing::press_button(box, "OK"));
    }
    const std::optional<DWORD> ended = testing::exit_code_of_started_shell(pi.hProcess, 60'000);
    if (!ended) FAIL() << "the shell did not end; its output:\n" << read_file(out_path);
    const DWORD code = *ended;
    const std::string output = read_file(out_path);
    ASSERT_NE(box, nullptr) << "no message box; output:\n" << output;
    EXPECT_EQ(code, 101u) << output;
    EXPECT_TRUE(shown.starts_with(c.headline)) << shown;
    EXPECT_TRUE(has(shown, c.reason)) << shown;
    EXPECT_TRUE(has(output, c.console)) << output;

    const std::string boot = read_file(local / "ZaltorEngineFailureTest" / "logs" / "boot.log");
    EXPECT_TRUE(
        has(boot, std::string("start_failed: l'application n'a pas pu démarrer : ") + c.reason))
        << boot;
    if (!c.set_up) {
        // Nothing of the start went on: no splash, no backend.
        EXPECT_FALSE(fs::exists(record_file)) << read_file(record_file);
        EXPECT_FALSE(has(output, "[Splash]")) << output;
    }
    // No backend is left running.
    for (const DWORD pid : started_backends(record_file)) {
        if (HANDLE left = ::OpenProcess(SYNCHRONIZE, FALSE, pid)) {
            EXPECT_EQ(::WaitForSingleObject(left, 5000), WAIT_OBJECT_0)
                << "the backend outlived the shell";
            ::CloseHandle(left);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, EngineStartFailureTest,
    ::testing::Values(
        Case{"DiskFullFrench", "fr", "ZALTOR_TEST_ENVIRONMENT_RESULT", "80070070",
             "L'application n'a pas pu démarrer.",
             "the WebView2 environment could not be created (0x80070070): the disk of its "
             "user-data folder is full",
             "[App] L'environnement WebView2 n'a pas pu être créé (0x80070070)", false},
        Case{"FolderHeldEnglish", "en", "ZALTOR_TEST_FOLDER_HELD_MS", "60000",
             "The application could not start.",
             "the WebView2 environment could not be created (0x8007139F): its user-data folder "
             "is held by another browser process",
             "[App] Dossier de données WebView2 occupé (0x8007139F) : nouvel essai dans", false},
        // Every view refused (the browser process unreachable): each window's page is gone,
        // made again and refused again, and three ends during the start fail it.
        Case{"ViewsRefusedFrench", "fr", "ZALTOR_TEST_CONTROLLER_RESULT", "80004004",
             "L'application n'a pas pu démarrer.",
             "le moteur du navigateur n'arrive pas à faire fonctionner les pages",
             "[App] Fenêtre main : la vue web n'a pas pu être créée (0x80004004)", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PageCrashStartTest, TheSplashAndTheMainWindowAreLoadedAgainAndTheUserIsTold) {
    testing::TempDir dir;
    const fs::path app = dir.path() / "Zaltor Essential";
    const fs::path local = dir.path() / "local";
    fs::create_directories(local);
    const std::string key = "Software\\ZaltorTests\\crash-" + dir.path().filename().string();
    const KeyRemover remover{*widen(key)};
    lay_out(app, key, "fr", "ZaltorPageCrashTest", true);
    if (::testing::Test::HasFatalFailure()) return;

    const fs::path report_file = dir.path() / "report.json";
    const fs::path record_file = dir.path() / "backend-record.jsonl";
    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", local.string());
    env.set("APPDATA", (dir.path() / "roaming").string());
    env.set("ZALTOR_TEST_REPORT", narrow(report_file.wstring()).value_or(""));
    env.set("ZALTOR_TEST_BACKEND_RECORD", narrow(record_file.wstring()).value_or(""));
    env.set("ZALTOR_TEST_SCENARIO", "page_crash");
    const fs::path answered = dir.path() / "answered";
    env.set("ZALTOR_TEST_ANSWERED", narrow(answered.wstring()).value_or(""));

    const fs::path out_path = dir.path() / "output.txt";
    const PROCESS_INFORMATION pi = start_shell(app, out_path);
    ASSERT_NE(pi.hProcess, nullptr);
    platform::win32::Handle process(pi.hProcess);
    platform::win32::Handle thread(pi.hThread);

    HWND told =
        testing::wait_for_dialog(pi.dwProcessId, "Zaltor Essential", std::chrono::seconds(120));
    std::string statics;
    std::vector<std::string> buttons;
    if (told != nullptr) {
        for (const auto& text : testing::texts(testing::dialog_controls(told, L"Static")))
            statics += text + "\n";
        buttons = testing::texts(testing::dialog_controls(told, L"Button"));
        EXPECT_TRUE(testing::press_button(told, "OK"));
        std::ofstream(answered) << "OK";  // the page's side goes on to the close
    }
    const std::optional<DWORD> ended = testing::exit_code_of_started_shell(pi.hProcess, 150'000);
    if (!ended) FAIL() << "the shell did not end; its output:\n" << read_file(out_path);
    const DWORD code = *ended;
    const std::string output = read_file(out_path);
    EXPECT_EQ(code, 0u) << output;
    ASSERT_NE(told, nullptr) << output;
    EXPECT_TRUE(has(statics, "La page de l'application s'est arrêtée ; elle a été rechargée."))
        << statics;
    EXPECT_EQ(buttons, std::vector<std::string>{"OK"});

    const json report = json::parse(read_file(report_file), nullptr, false);
    ASSERT_TRUE(report.is_object()) << output;
    ASSERT_FALSE(report.contains("failed_at")) << report.dump(2) << "\n" << output;
    EXPECT_EQ(report["engine_violations"], json::array()) << report.dump(2);
    EXPECT_EQ(report["steps"], (json{"splash_crash", "splash_reloaded", "hand_over", "main_crash",
                                     "main_reloaded", "told"}))
        << report.dump(2);
    // Each page was loaded again once, in its own view; the splash page served again.
    EXPECT_EQ(report["splash_reloads"], 1);
    EXPECT_EQ(report["splash_again_status"], 200);
    EXPECT_EQ(report["main_reloads"], 1);
    // The splash loaded again was told the start's status: the hand-over happened from it.
    const json& events = report["splash"]["events"];
    EXPECT_NE(std::find(events.begin(), events.end(),
                        json{{"v", 1}, {"event", "set-language"}, {"payload", "fr"}}),
              events.end())
        << events.dump();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        json{{"v", 1},
                             {"event", "loading-status"},
                             {"payload", "Chargement de l'interface..."}}),
              events.end())
        << events.dump();
    for (const char* line : {"[App] Le processus de la page de splashscreen s'est arrêté",
                             "[App] Le processus de la page de main s'est arrêté"}) {
        EXPECT_TRUE(has(output, line)) << line << " in\n" << output;
    }
}

}  // namespace
}  // namespace zaltor
