// The Windows operating-system layer: registry, files, randomness, command-line quoting,
// console lines.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/win32/command_line.h"
#include "platform/win32/digest.h"
#include "platform/win32/wide.h"
#include "support/temp_env.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;
using platform::win32::widen;

// A registry key of this test alone, under HKEY_CURRENT_USER, removed afterwards.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::array<std::uint8_t, 6> bytes{};
        platform::secure_random_bytes(bytes);
        key_ = "Software\\ZaltorTests\\registry-" + std::to_string(::GetCurrentProcessId());
        for (auto b : bytes) key_ += "0123456789abcdef"[b % 16];
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, widen(key_)->c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\ZaltorTests");  // only when empty
    }
    void set_raw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, widen(key_)->c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    std::string key_;
};

TEST_F(RegistryTest, AccentedTextRoundTripsAsUtf16RegSz) {
    ASSERT_TRUE(platform::write_user_text(key_, "language", "Français").ok());

    // Stored as REG_SZ in UTF-16, as any other program reads it.
    wchar_t stored[64] = {};
    DWORD size = sizeof stored;
    DWORD type = 0;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, widen(key_)->c_str(), L"language", RRF_RT_ANY,
                             &type, stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(stored), L"Fran\u00e7ais");

    auto reader = platform::open_user_key_for_read(key_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->read_text("language"), "Français");
    EXPECT_EQ(reader->read_text("LANGUAGE"), "Français");  // names ignore case
    EXPECT_EQ(reader->read_text("missing"), std::nullopt);

    ASSERT_TRUE(platform::write_user_text(key_, "language", "en").ok());
    EXPECT_EQ(platform::open_user_key_for_read(key_)->read_text("language"), "en");
}

TEST_F(RegistryTest, OnlyTextTypesReadAsText) {
    const DWORD number = 7;
    const wchar_t multi[] = L"un\0deux\0";
    const wchar_t expand[] = L"%TEMP%\\x";
    const wchar_t unterminated[] = {L'f', L'r'};
    set_raw(L"dword", REG_DWORD, &number, sizeof number);
    set_raw(L"multi", REG_MULTI_SZ, multi, sizeof multi);
    set_raw(L"expand", REG_EXPAND_SZ, expand, sizeof expand);
    set_raw(L"unterminated", REG_SZ, unterminated, sizeof unterminated);
    set_raw(L"binary", REG_BINARY, "fr", 2);

    auto reader = platform::open_user_key_for_read(key_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->read_text("dword"), std::nullopt);
    EXPECT_EQ(reader->read_text("binary"), std::nullopt);
    EXPECT_EQ(reader->read_text("multi"), "un\ndeux");
    EXPECT_EQ(reader->read_text("expand"), "%TEMP%\\x");  // as stored, not expanded
    EXPECT_EQ(reader->read_text("unterminated"), "fr");
}

TEST_F(RegistryTest, MissingKeyOpensAsNothing) {
    EXPECT_EQ(platform::open_user_key_for_read(key_ + "\\absent"), nullptr);
    EXPECT_EQ(platform::open_user_key_for_read(""), nullptr);
}

TEST(Win32FilesTest, AtomicReplacementAndReads) {
    testing::TempDir dir;
    const fs::path file = dir.path() / L"r\u00e9glages.json";
    ASSERT_TRUE(platform::write_file_atomically(file, "{\"a\":1}").ok());
    ASSERT_TRUE(platform::write_file_atomically(file, "{\"b\":2}").ok());
    EXPECT_EQ(platform::read_regular_file(file, 100).value(), "{\"b\":2}");
    // Nothing but the file is left in the folder: the temporary sibling was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    auto too_large = platform::read_regular_file(file, 3);
    EXPECT_EQ(too_large.error(), "file too large (more than 3 bytes)");
    EXPECT_EQ(platform::read_regular_file(dir.path(), 100).error(), "not a regular file");

    const fs::path log = dir.path() / "boot.log";
    ASSERT_TRUE(platform::append_to_file(log, "one\n").ok());
    ASSERT_TRUE(platform::append_to_file(log, "two\n").ok());
    EXPECT_EQ(platform::read_regular_file(log, 100).value(), "one\ntwo\n");
    ASSERT_TRUE(platform::create_empty_file(log).ok());
    EXPECT_EQ(platform::read_regular_file(log, 100).value(), "");
}

TEST(Win32FilesTest, FailuresCarryTheSystemText) {
    testing::TempDir dir;
    const std::string missing_file = platform::system_error_text(ERROR_FILE_NOT_FOUND);
    const std::string missing_folder = platform::system_error_text(ERROR_PATH_NOT_FOUND);
    EXPECT_NE(missing_file.find("(os error 2)"), std::string::npos);
    EXPECT_EQ(platform::read_regular_file(dir.path() / "absent", 10).error(), missing_file);
    EXPECT_EQ(platform::write_file_atomically(dir.path() / "no" / "f", "x").error(),
              missing_folder);
    EXPECT_EQ(platform::append_to_file(dir.path() / "no" / "f", "x").error(), missing_folder);
}

TEST(Win32RandomTest, DrawsAreFilledAndDiffer) {
    std::set<std::array<std::uint8_t, 32>> draws;
    for (int i = 0; i < 4; ++i) {
        std::array<std::uint8_t, 32> bytes{};
        platform::secure_random_bytes(bytes);
        draws.insert(bytes);
    }
    EXPECT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws.count(std::array<std::uint8_t, 32>{}), 0u);
}

// Each argument comes back whole, as the child's runtime splits the command line.
TEST(Win32CommandLineTest, ArgumentsSurviveTheChildsSplitting) {
    const std::vector<std::wstring> args = {
        L"plain",
        L"",
        L"with space",
        L"tab\there",
        L"quote\"inside",
        L"trailing\\",
        L"trailing space\\",
        L"C:\\Program Files\\Zaltor\\",
        L"back\\\\\"quote",
        L"commandline like '%uvicorn%main:app%' and name='python.exe'",
        L"Fran\u00e7ais",
    };
    const std::wstring line = platform::win32::command_line(L"C:\\A dir\\prog.exe", args);
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
    EXPECT_STREQ(split[0], L"C:\\A dir\\prog.exe");
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(split[i + 1], args[i]) << i;
    ::LocalFree(split);

    EXPECT_EQ(platform::win32::quote_argument(L"/F"), L"/F");  // nothing added when not needed
}

TEST(Win32TextTest, ConversionsRefuseBrokenText) {
    EXPECT_EQ(widen("Fran\xc3\xa7"
                    "ais"),
              L"Fran\u00e7ais");
    EXPECT_EQ(widen("\xc3"), std::nullopt);
    EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), std::nullopt);
    EXPECT_EQ(narrow(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

std::string hex(const std::array<std::uint8_t, 32>& digest) {
    std::string out;
    for (std::uint8_t b : digest) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Win32DigestTest, Sha256OfKnownTextsWholeOrInPieces) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, expected] : cases) {
        platform::win32::BcryptSha256 whole;
        whole.update(bytes_of(text));
        EXPECT_EQ(hex(whole.finish()), expected) << text;

        platform::win32::BcryptSha256 pieces;
        for (char c : text) pieces.update(bytes_of(std::string_view(&c, 1)));
        EXPECT_EQ(hex(pieces.finish()), expected) << text;
    }
}

TEST(Win32DigestTest, Base64WithPaddingOnOneLine) {
    std::string long_expected;
    for (int i = 0; i < 33; ++i) long_expected += "eHh4";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"\xfb\xff\xfe", "+//+"},
        {std::string(99, 'x'), long_expected},  // long: no line breaks added
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(platform::win32::base64(bytes_of(input)), expected) << input;
    }
}

}  // namespace
}  // namespace zaltor
