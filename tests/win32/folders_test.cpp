// Folders on Windows: accented variables give the right paths, converted as whole UTF-8 text.
#include <windows.h>

#include <gtest/gtest.h>

#include "config/user_folders.h"
#include "platform/os/os_services.h"
#include "platform/util/utf8_path.h"
#include "startup/single_shell.h"
#include "support/temp_env.h"

namespace zaltor {
namespace {

TEST(Win32FoldersTest, AccentedLocalAppDataBuildsTheRightPaths) {
    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", "C:\\Users\\Hélène Müller\\AppData\\Local");
    env.set("APPDATA", "C:\\Users\\Hélène Müller\\AppData\\Roaming");

    EXPECT_EQ(platform::env_text("LOCALAPPDATA"), "C:\\Users\\Hélène Müller\\AppData\\Local");
    EXPECT_EQ(config_base_dir(platform::os_environment()).wstring(),
              L"C:\\Users\\H\u00e9l\u00e8ne M\u00fcller\\AppData\\Local");
    EXPECT_EQ(
        (trace_base_dir(platform::os_environment()) / "Zaltor" / "logs" / "boot.log").wstring(),
        L"C:\\Users\\H\u00e9l\u00e8ne M\u00fcller\\AppData\\Local\\Zaltor\\logs\\boot.log");

    env.set("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(config_base_dir(platform::os_environment()).wstring(),
              L"C:\\Users\\H\u00e9l\u00e8ne M\u00fcller\\AppData\\Roaming");
}

// The lock is named from the folder's UTF-8 text with forward slashes: the same name as on
// Linux for the same text, and folders whose names the ANSI code page cannot hold differ.
TEST(Win32FoldersTest, SingleShellLockNameFromTheFoldersUtf8Text) {
    EXPECT_EQ(single_shell_lock_name(path_from_utf8("C:\\Users\\Hélène\\AppData\\Local")),
              "zaltor-shell-90734a941fd482da");
    EXPECT_NE(single_shell_lock_name(path_from_utf8("C:\\Users\\Ана")),
              single_shell_lock_name(path_from_utf8("C:\\Users\\Ева")));
}

TEST(Win32FoldersTest, EnvironmentSetEmptyOrUnset) {
    testing::ScopedEnv env;
    env.set("ZALTOR_TEST_VAR", "");
    EXPECT_EQ(platform::env_text("ZALTOR_TEST_VAR"), "");
    env.set("ZALTOR_TEST_VAR", std::nullopt);
    EXPECT_EQ(platform::env_text("ZALTOR_TEST_VAR"), std::nullopt);
    // Windows has no per-user data folder beyond LOCALAPPDATA and APPDATA.
    EXPECT_EQ(platform::user_data_dir(), std::nullopt);
}

TEST(Win32FoldersTest, TemporaryFolderAndExecutable) {
    EXPECT_TRUE(std::filesystem::is_directory(platform::temp_dir()));
    auto self = platform::executable_path();
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->filename(), L"win32_tests.exe");
    EXPECT_TRUE(std::filesystem::exists(*self));
    EXPECT_EQ(platform::target_triple(), "x86_64-pc-windows-msvc");
}

}  // namespace
}  // namespace zaltor
