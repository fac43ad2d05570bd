// The Windows shell started as a user starts it, where the WebView2 runtime is not installed
// (Wine has none): before any window it shows a message box in the configured language saying
// what is missing and how to install it, writes the same line to boot.log and standard error,
// starts no backend and ends with a non-zero status. The box is read and answered through its
// window, as a user would see and close it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/wide.h"
#include "support/file_text.h"
#include "support/temp_env.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;
using platform::win32::widen;
using testing::read_file;

// The first message box (dialog class "#32770") of process `pid`, waited for up to 30 s.
HWND wait_for_message_box(DWORD pid, HANDLE process) {
    struct Search {
        DWORD pid;
        HWND found = nullptr;
    } search{pid};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        ::EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(hwnd, &owner);
                wchar_t class_name[64] = {};
                ::GetClassNameW(hwnd, class_name, 64);
                if (owner == s->pid && std::wstring(class_name) == L"#32770" &&
                    ::IsWindowVisible(hwnd)) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

// The texts of the box's static controls, one per line.
std::string static_texts(HWND box) {
    std::wstring all;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t class_name[64] = {};
            ::GetClassNameW(child, class_name, 64);
            if (::lstrcmpiW(class_name, L"Static") == 0) {
                wchar_t text[2048] = {};
                ::GetWindowTextW(child, text, 2048);
                if (text[0] != L'\0')
                    *reinterpret_cast<std::wstring*>(param) += text + std::wstring(L"\n");
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return narrow(all).value_or("");
}

std::string window_title(HWND hwnd) {
    wchar_t text[256] = {};
    ::GetWindowTextW(hwnd, text, 256);
    return narrow(text).value_or("");
}

struct Case {
    const char* name;
    const char* language;  // the registry's Language value
    bool loader_beside;    // WebView2Loader.dll copied beside the executable
    const char* expected;  // a part of the text shown
    const char* french;    // the same part in French, as boot.log has it
};

class RuntimeMissingTest : public ::testing::TestWithParam<Case> {};

TEST_P(RuntimeMissingTest, TheBoxSaysWhatIsMissingAndNothingStarts) {
    const Case& c = GetParam();
    testing::TempDir dir;
    const fs::path app = dir.path() / "Zaltor Essential";
    const fs::path local = dir.path() / "local";
    fs::create_directories(app);
    fs::create_directories(local);
    const fs::path shell_exe = platform::win32::path_from_utf8(ZALTOR_TEST_SHELL_EXE);
    fs::copy_file(shell_exe, app / "zaltor_essential.exe");
    if (c.loader_beside) {
        fs::copy_file(shell_exe.parent_path() / "WebView2Loader.dll", app / "WebView2Loader.dll");
    }
    // An edition with folders and a registry key of this test's own.
    const std::string key = "Software\\ZaltorTests\\runtime-" + dir.path().filename().string();
    {
        const nlohmann::json manifest{{"id", "zaltor_essential"},
                                      {"display_name", "Zaltor Essential"},
                                      {"appdata_subdir", "ZaltorRuntimeTest"},
                                      {"hkcu_key", key}};
        std::ofstream(app / "edition_manifest.json", std::ios::binary) << manifest.dump();
    }
    const std::wstring wide_key = *widen(key);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, wide_key.c_str(), L"Language", REG_SZ,
                                widen(c.language)->c_str(),
                                static_cast<DWORD>((std::string(c.language).size() + 1) * 2)),
              ERROR_SUCCESS);
    struct KeyRemover {
        std::wstring key;
        ~KeyRemover() {
            ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
            ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        }
    } remover{wide_key};

    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", local.string());
    env.set("APPDATA", (dir.path() / "roaming").string());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const fs::path err_path = dir.path() / "stderr.txt";
    HANDLE err = ::CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    HANDLE null_out = ::CreateFileW(L"NUL", GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = null_out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + (app / "zaltor_essential.exe").wstring() + L"\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 app.c_str(), &si, &pi));
    ::CloseHandle(err);
    ::CloseHandle(null_out);
    platform::win32::Handle process(pi.hProcess);
    platform::win32::Handle thread(pi.hThread);

    HWND box = wait_for_message_box(pi.dwProcessId, pi.hProcess);
    ASSERT_NE(box, nullptr) << "no message box; stderr:\n" << read_file(err_path);
    const std::string shown = static_texts(box);
    EXPECT_EQ(window_title(box), "Zaltor Essential");
    EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
    EXPECT_EQ(
        shown.rfind(std::string(c.language) == "en" ? "The application failed to run: "
                                                    : "L'application n'a pas pu s'exécuter : ",
                    0),
        0u)
        << shown;
    // The process waits for the user: nothing goes on while the box is up.
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);

    ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 1u);

    // boot.log starts as on every start; its failure line is French whatever the language, and
    // is echoed on standard error. No backend was looked for or started.
    const std::string err_text = read_file(err_path);
    const std::string boot = read_file(local / "ZaltorRuntimeTest" / "logs" / "boot.log");
    const auto first_end = boot.find("\r\n");
    ASSERT_NE(first_end, std::string::npos) << boot;
    EXPECT_TRUE(boot.substr(0, first_end).ends_with(" ms] boot_trace_init")) << boot;
    const std::string failure =
        std::string("[ERREUR] L'application n'a pas pu s'exécuter : ") + c.french;
    EXPECT_NE(boot.find(failure), std::string::npos) << boot;
    EXPECT_NE(err_text.find("[BOOT] "), std::string::npos) << err_text;
    EXPECT_NE(err_text.find(failure), std::string::npos) << err_text;
    EXPECT_EQ(err_text.find("[Backend]"), std::string::npos) << err_text;
    EXPECT_FALSE(fs::exists(local / "ZaltorRuntimeTest" / "logs" / "backend.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, RuntimeMissingTest,
    ::testing::Values(Case{"French", "fr", true,
                           "Le composant Microsoft Edge WebView2 Runtime est introuvable",
                           "Le composant Microsoft Edge WebView2 Runtime est introuvable"},
                      Case{"English", "en", true,
                           "The Microsoft Edge WebView2 Runtime is not installed",
                           "Le composant Microsoft Edge WebView2 Runtime est introuvable"},
                      Case{"LoaderMissingFrench", "fr", false, "WebView2Loader.dll est absent",
                           "Le fichier WebView2Loader.dll est absent"},
                      Case{"LoaderMissingEnglish", "en", false, "WebView2Loader.dll is missing",
                           "Le fichier WebView2Loader.dll est absent"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Explorer's Details tab: the version resource names the product in its name and description.
TEST(ShellVersionResourceTest, NamesTheProductAndVersion) {
    const std::wstring exe = platform::win32::path_from_utf8(ZALTOR_TEST_SHELL_EXE).wstring();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    auto value = [&](const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text),
                              &length)) {
            return std::string("(absent)");
        }
        return narrow(std::wstring(text)).value_or("?");
    };
    EXPECT_EQ(value(L"ProductName"), "zaltor_essential");
    EXPECT_EQ(value(L"FileDescription"), "zaltor_essential");
    EXPECT_EQ(value(L"ProductVersion"), "1.2.0");
    EXPECT_EQ(value(L"FileVersion"), "1.2.0");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 2u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 2u);
}

}  // namespace
}  // namespace zaltor
