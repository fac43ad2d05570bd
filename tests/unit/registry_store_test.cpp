/*
 * Checks a per-user key and value store kept as JSON, with one values.json in a folder for each
 * key. The tests work from both ends: they write through the store and parse the file it left, or
 * plant a file and read it through the store. Where the store must refuse, they also check that
 * the disk is unchanged. The fixture supplies a separate user environment for each test, so a key
 * such as "K" can be used in several of them.
 */
#include "platform/os/os_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using zaltor::platform::open_user_key_for_read;
using zaltor::platform::write_user_text;

class RegistryStore : public ::testing::Test {
  protected:
    zaltor::testing::IsolatedUserEnv user;
    // The store takes key names with backslashes, while this takes the same path with forward
    // slashes: "Software\\Zaltor" there is "Software/Zaltor" here, giving
    // hkcu/Software/Zaltor/values.json.
    fs::path key_file(const fs::path& relative) const {
        return user.config_home() / "hkcu" / relative / "values.json";
    }
    // Replaces the whole file. The folders are made first because a stream does not create them.
    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // Binary mode keeps the bytes exact for comparison; a missing file reads as empty text.
    std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(RegistryStore, WritesRegSzUnderTheKeyPathAndReadsItBack) {
    // Opening a key that was never written gives null rather than an empty key.
    EXPECT_EQ(open_user_key_for_read("Software\\Zaltor"), nullptr);
    ASSERT_TRUE(write_user_text("Software\\Zaltor", "Language", "fr").ok());
    auto stored = nlohmann::json::parse(read(key_file("Software/Zaltor")));
    // Compares the whole document, so an extra member would fail as well.
    EXPECT_EQ(stored, (nlohmann::json{{"Language", {{"type", "REG_SZ"}, {"data", "fr"}}}}));

    auto key = open_user_key_for_read("Software\\Zaltor");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->read_text("Language"), "fr");
    EXPECT_EQ(key->read_text("language"), "fr");  // value names ignore ASCII case
    EXPECT_EQ(key->read_text("NetworkMode"), std::nullopt);

    // Other values stay; a name differing only in case replaces the value, keeping its name.
    write(
        key_file("Software/Zaltor"),
        R"({"LANGUAGE": {"type": "REG_SZ", "data": "fr"}, "Other": {"type": "REG_DWORD", "data": 7}})");
    ASSERT_TRUE(write_user_text("Software\\Zaltor", "Language", "en").ok());
    stored = nlohmann::json::parse(read(key_file("Software/Zaltor")));
    EXPECT_EQ(stored["LANGUAGE"]["data"], "en");
    EXPECT_EQ(stored["Other"]["data"], 7);
    // Must follow the two lookups above: operator[] adds a missing name, so if the write had
    // stored "Language" as its own entry, the size would now be 3.
    EXPECT_EQ(stored.size(), 2u);

    // Without XDG_CONFIG_HOME the store lies under $HOME/.config.
    user.env().set("XDG_CONFIG_HOME", std::nullopt);
    ASSERT_TRUE(write_user_text("Software\\Cavrel", "Language", "de").ok());
    EXPECT_TRUE(fs::exists(user.root() / "home" / ".config" / "hkcu" / "Software" / "Cavrel" /
                           "values.json"));
}

TEST_F(RegistryStore, OnlyTextTypesReadAsText) {
    write(key_file("K"), R"({
        "sz": {"type": "REG_SZ", "data": "a"},
        "expand": {"type": "REG_EXPAND_SZ", "data": "%TEMP%\\x"},
        "multi": {"type": "REG_MULTI_SZ", "data": ["a", "b", ""]},
        "empty_multi": {"type": "REG_MULTI_SZ", "data": []},
        "dword": {"type": "REG_DWORD", "data": 1},
        "binary": {"type": "REG_BINARY", "data": [1, 2]},
        "sz_number": {"type": "REG_SZ", "data": 1},
        "multi_mixed": {"type": "REG_MULTI_SZ", "data": ["a", 1]},
        "no_type": {"data": "a"},
        "no_data": {"type": "REG_SZ"},
        "plain": "a"
    })");
    auto key = open_user_key_for_read("K");
    ASSERT_NE(key, nullptr);
    // Strings of a multi value are joined by a newline, so "a", "b", "" gives "a\nb\n", and an
    // empty list gives empty text, which is not the same as no value. The %TEMP% text comes back
    // unexpanded. A type that does not fit its data yields no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"sz", "a"},
        {"expand", "%TEMP%\\x"},
        {"multi", "a\nb\n"},
        {"empty_multi", ""},
        {"dword", std::nullopt},
        {"binary", std::nullopt},
        {"sz_number", std::nullopt},
        {"multi_mixed", std::nullopt},
        {"no_type", std::nullopt},
        {"no_data", std::nullopt},
        {"plain", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(key->read_text(name), expected) << name;
}

TEST_F(RegistryStore, UnusableFilesCannotBeOpenedAndAreNotOverwritten) {
    // A repeated name is refused although many JSON parsers quietly keep the last one. The binary
    // text needs its length because it starts with a NUL. The 100000 open brackets would strain a
    // parser that recurses for each level.
    const std::pair<const char*, std::string> cases[] = {
        {"malformed", "{\"Language\": "},
        {"key twice",
         R"({"Language": {"type": "REG_SZ", "data": "a"}, "Language": {"type": "REG_SZ", "data": "b"}})"},
        {"not an object", R"(["Language"])"},
        {"binary", std::string("\x00\xFF\x10", 3)},
        {"deep", std::string(100000, '[')},
    };
    for (const auto& [name, text] : cases) {
        write(key_file("K"), text);
        EXPECT_EQ(open_user_key_for_read("K"), nullptr) << name;
        EXPECT_FALSE(write_user_text("K", "Language", "fr").ok()) << name;
        // The refused write must leave the file byte for byte as it was, so that a damaged file is
        // not replaced by one holding a single value.
        EXPECT_EQ(read(key_file("K")), text) << name;
    }
    // The file has to go first, since a folder cannot be created over it.
    fs::remove(key_file("K"));
    fs::create_directories(key_file("K"));  // a folder where the file goes
    EXPECT_EQ(open_user_key_for_read("K"), nullptr);
    EXPECT_FALSE(write_user_text("K", "Language", "fr").ok());
}

TEST_F(RegistryStore, KeyNamesNeverLeaveTheStore) {
    // Covers empty parts (an empty name, or a doubled, leading or trailing backslash), the parts
    // "." and "..", and forward slashes, which would act as separators in the file path.
    for (const char* key : {"", "..", "Software\\..\\..\\x", "Software\\\\Zaltor", "\\Software",
                            "Software\\", "a/b", "Software\\.", "../x"}) {
        EXPECT_FALSE(write_user_text(key, "Language", "fr").ok()) << key;
        EXPECT_EQ(open_user_key_for_read(key), nullptr) << key;
    }
    // Not even the base folder may appear, so names are refused before folders are created.
    EXPECT_FALSE(fs::exists(user.config_home()));
    // Here the key is valid and the value is at fault: a lone FF byte is not UTF-8. It comes after
    // the folder check so that check concerns key names alone.
    EXPECT_FALSE(write_user_text("K", "Language", "\xFF").ok());
}

}  // namespace
