// The DLL search of the shell's process: once its start has restricted it, a library is found in
// the system folder and the program's own folder, never in the current folder; and the system
// libraries that are not KnownDLLs are delay-loaded, so that the loader does not resolve them
// through the default search before the restriction.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_env.h"
#include "win32_test_util.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using testing::helper_program;

// The helper's status for "load <search> <dll>" run in `folder`.
int load_in(const fs::path& folder, const std::string& search, const std::string& dll) {
    auto child = platform::spawn_process({helper_program(), {"load", search, dll}, {}, folder});
    if (!child.ok()) return -1;
    if (!child.value()->wait().ok()) return -1;
    const auto exit = child.value()->exited();
    return exit && !exit->signaled ? exit->code : -1;
}

TEST(Win32DllSearchTest, ARestrictedSearchSkipsTheCurrentFolderButFindsTheProgramsOwn) {
    testing::TempDir dir;
    const fs::path beside = helper_program().parent_path() / ZALTOR_TEST_PLANTED_DLL;
    ASSERT_TRUE(fs::exists(beside));
    fs::copy_file(beside, dir.path() / "planted_here.dll");

    struct Case {
        const char* search;
        const char* dll;
        int status;
    };
    const Case cases[] = {
        // The default search does look in the current folder: the planted copy is loaded.
        {"default", "planted_here.dll", 0},
        {"restricted", "planted_here.dll", 1},
        {"restricted", ZALTOR_TEST_PLANTED_DLL, 0},  // the program's own folder
        {"restricted", "kernel32.dll", 0},           // the system folder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_in(dir.path(), c.search, c.dll), c.status) << c.search << " " << c.dll;
    }
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The libraries the loader resolves for this program's image before any of its code runs (the
// delay-loaded ones are not among them). It is linked to the operating-system layer as the shell
// is, and calls WinHTTP and BCrypt (the HTTP and random tests).
std::vector<std::string> imported_at_load() {
    const auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> names;
    if (imports.VirtualAddress == 0) return names;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        names.push_back(lower(reinterpret_cast<const char*>(base + d->Name)));
    }
    return names;
}

TEST(Win32DllSearchTest, LibrariesOutsideTheKnownDllsAreNotResolvedAtLoad) {
    const std::vector<std::string> at_load = imported_at_load();
    ASSERT_EQ(std::ranges::count(at_load, "kernel32.dll"), 1);
    for (const char* dll : {"winhttp.dll", "iphlpapi.dll", "bcrypt.dll", "crypt32.dll"}) {
        EXPECT_EQ(std::ranges::count(at_load, dll), 0) << dll << " is resolved at load";
    }
}

}  // namespace
}  // namespace zaltor
