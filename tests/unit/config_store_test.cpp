#include "config/config_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "config/user_folders.h"
#include "support/file_text.h"
#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using zaltor::AppConfig;
using zaltor::testing::read_file;

// Compared byte for byte: two-space indent, language before network_mode, no newline at the end. A
// change in the serializer's layout shows up in each test that uses it.
const std::string default_text = "{\n  \"language\": \"fr\",\n  \"network_mode\": \"standard\"\n}";

// Creates missing parent folders and replaces earlier content. The stream is a temporary, closed
// at the end of its statement, so the bytes are in the file before the caller goes on. A nested
// path such as "config.json/x" turns config.json into a folder, which one shipped-configuration
// case relies on.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// GoogleTest builds a new fixture for each test, so no files or settings pass from one test to the
// next. Cases looped over inside one test do share it and have to reset what the previous load
// left behind. The member order matters: places is initialized from user.root(), so user has to be
// declared first.
class ConfigStore : public ::testing::Test {
  protected:
    zaltor::testing::IsolatedUserEnv user;
    // Created once per test, yet it has to see later changes made through user.env(): the failure
    // test redirects folders after this point and expects the same object to follow.
    const zaltor::platform::Platform platform = zaltor::platform::os_platform();
    zaltor::ConfigPlaces places{"Zaltor", "Software\\Zaltor", user.root() / "app"};

    fs::path user_file() const { return user.local_app_data() / "Zaltor" / "config.json"; }
    // The key "Software\Zaltor" becomes a chain of folders below hkcu, with the key's values
    // together in one values.json.
    fs::path registry_file() const {
        return user.config_home() / "hkcu" / "Software" / "Zaltor" / "values.json";
    }
    // Replaces the whole file, so a value set by an earlier case, such as NetworkMode, does not
    // survive into the next.
    void set_registry(const nlohmann::json& values) { write_file(registry_file(), values.dump()); }
    // Gives nullopt both when the registry file is missing and when it has no Language. Otherwise
    // the whole stored object comes back, so comparing it with sz(...) checks the type as well as
    // the data.
    std::optional<nlohmann::json> registry_language() const {
        if (!fs::exists(registry_file())) return std::nullopt;
        auto values = nlohmann::json::parse(read_file(registry_file()));
        if (!values.contains("Language")) return std::nullopt;
        return values["Language"];
    }
    // load_config with its standard output.
    std::pair<AppConfig, std::string> load() {
        // GoogleTest allows one standard output capture at a time, so this call and
        // GetCapturedStdout() below must stay paired. A test that captures for itself cannot call
        // load() while its own capture is open.
        CaptureStdout();
        AppConfig c = zaltor::load_config(platform, places);
        return {c, GetCapturedStdout()};
    }
};

// Builds one registry value in the form values.json stores. The type is not checked against the
// data, which lets a case pair REG_SZ with the number 5. A braced list such as {"de", "ch"}
// arrives as a JSON array.
nlohmann::json sz(const std::string& type, nlohmann::json data) {
    return {{"type", type}, {"data", std::move(data)}};
}

TEST_F(ConfigStore, FirstRunWritesTheDefaultsToFileAndRegistry) {
    // Nothing exists yet: no registry file, no user file and no shipped configuration. The second
    // message expected below is the one save_config prints, so creating the defaults includes a
    // save.
    auto [config, out] = load();
    EXPECT_EQ(config.language, "fr");
    EXPECT_EQ(config.network_mode, "standard");
    EXPECT_EQ(out,
              "[Config] Aucun config.json, creation du defaut (fr)\n"
              "[Config] Saved language: fr\n");
    EXPECT_EQ(read_file(user_file()), default_text);
    EXPECT_EQ(registry_language(), sz("REG_SZ", "fr"));

    // From now on the registry is the source, and the file is rewritten from it.
    write_file(user_file(), R"({"language": "en", "network_mode": "lan"})");
    // The file now says en and lan while the registry still holds fr. The result must be fr, and
    // the file must return to the default text.
    auto [again, out2] = load();
    EXPECT_EQ(again.language, "fr");
    EXPECT_EQ(again.network_mode, "standard");
    EXPECT_EQ(out2,
              "[Config] Loaded from registry: language=fr\n"
              "[Config] Saved language: fr\n");
    EXPECT_EQ(read_file(user_file()), default_text);
}

// Language decides whether the registry is used; NetworkMode has no say in that. Once the registry
// is chosen, a missing or non-text mode becomes "standard". A missing mode in the user file
// becomes "" instead, which is why the file cases expect {"it", ""}.
TEST_F(ConfigStore, RegistryIsTheSourceOnlyWhenLanguageReadsAsText) {
    struct Case {
        const char* name;
        nlohmann::json registry;
        AppConfig expected;
        bool from_registry;
    };
    // Any stored text counts, even an empty one: it gives an empty language, not the default.
    // Expandable text keeps its %LANG% unexpanded, and the parts of a multi-string are joined with
    // a line feed, so "de" and "ch" read as "de\nch". A REG_SZ whose data is the number 5 is not
    // text, so the file is used.
    const Case cases[] = {
        {"language and mode",
         {{"Language", sz("REG_SZ", "en")}, {"NetworkMode", sz("REG_SZ", "lan")}},
         {"en", "lan"},
         true},
        {"language only", {{"Language", sz("REG_SZ", "en")}}, {"en", "standard"}, true},
        {"empty language", {{"Language", sz("REG_SZ", "")}}, {"", "standard"}, true},
        {"expandable, kept as stored",
         {{"Language", sz("REG_EXPAND_SZ", "%LANG%")}},
         {"%LANG%", "standard"},
         true},
        {"multi-string",
         {{"Language", sz("REG_MULTI_SZ", {"de", "ch"})}},
         {"de\nch", "standard"},
         true},
        {"mode of another type",
         {{"Language", sz("REG_SZ", "en")}, {"NetworkMode", sz("REG_DWORD", 1)}},
         {"en", "standard"},
         true},
        {"language of another type", {{"Language", sz("REG_DWORD", 1)}}, {"it", ""}, false},
        {"mode without language", {{"NetworkMode", sz("REG_SZ", "lan")}}, {"it", ""}, false},
        {"REG_SZ holding a number", {{"Language", sz("REG_SZ", 5)}}, {"it", ""}, false},
    };
    for (const auto& c : cases) {
        // Both sources are written anew for each case, because a load from the registry has just
        // overwritten the user file.
        set_registry(c.registry);
        write_file(user_file(), R"({"language": "it"})");
        auto [config, out] = load();
        EXPECT_EQ(config.language, c.expected.language) << c.name;
        EXPECT_EQ(config.network_mode, c.expected.network_mode) << c.name;
        if (c.from_registry) {
            EXPECT_EQ(out, "[Config] Loaded from registry: language=" + c.expected.language +
                               "\n[Config] Saved language: " + c.expected.language + "\n")
                << c.name;
            // The expected text comes from serialize_config because the values vary by case; the
            // layout itself is pinned with literal text in the save test.
            EXPECT_EQ(read_file(user_file()), zaltor::serialize_config(c.expected)) << c.name;
        } else {
            // Reading the file saves nothing: there is no "Saved language" message, and the file
            // keeps its compact layout and its missing mode.
            EXPECT_EQ(out, "[Config] Loaded language: it\n") << c.name;
            EXPECT_EQ(read_file(user_file()), R"({"language": "it"})") << c.name;
        }
    }
}

// A user file is taken whole or refused whole. It must be a JSON object with a text language, no
// repeated language key and, if present, a text mode. A valid language beside a bad mode is not
// rescued.
TEST_F(ConfigStore, UserFileRules) {
    struct Case {
        const char* name;
        std::string text;
        // Empty means the file is refused: the defaults are returned and written over it.
        std::optional<AppConfig> usable;
    };
    // The nested text has 100000 open brackets and must end in an ordinary refusal, not in an
    // exhausted stack. The huge file is valid JSON with a proper language and an extra key, which
    // alone would be accepted; its padding of 3 << 20 = 3145728 bytes is what gets it refused.
    const Case cases[] = {
        {"both keys", R"({"language": "en", "network_mode": "lan"})", AppConfig{"en", "lan"}},
        {"language only: empty mode", R"({"language": "en"})", AppConfig{"en", ""}},
        {"extra keys ignored", R"({"theme": 1, "language": "en", "x": {}})", AppConfig{"en", ""}},
        {"language twice", R"({"language": "en", "language": "de"})", std::nullopt},
        {"language a number", R"({"language": 1})", std::nullopt},
        {"mode a number", R"({"language": "en", "network_mode": 2})", std::nullopt},
        {"no language", R"({"network_mode": "lan"})", std::nullopt},
        {"invalid JSON", R"({"language": "en")", std::nullopt},
        {"not UTF-8", "{\"language\": \"\xE9\"}", std::nullopt},
        {"not an object", R"("en")", std::nullopt},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']'), std::nullopt},
        {"huge", R"({"language": "en", "pad": ")" + std::string(3 << 20, 'x') + "\"}",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A refused file makes the load write the defaults to the registry as well. Left there,
        // they would win over the next case's file.
        fs::remove(registry_file());
        write_file(user_file(), c.text);
        auto [config, out] = load();
        if (c.usable) {
            EXPECT_EQ(config.language, c.usable->language) << c.name;
            EXPECT_EQ(config.network_mode, c.usable->network_mode) << c.name;
            EXPECT_EQ(out, "[Config] Loaded language: " + c.usable->language + "\n") << c.name;
            EXPECT_EQ(read_file(user_file()), c.text) << c.name << ": not rewritten";
            EXPECT_FALSE(registry_language()) << c.name;
        } else {
            EXPECT_EQ(config.language, "fr") << c.name;
            EXPECT_EQ(config.network_mode, "standard") << c.name;
            EXPECT_EQ(read_file(user_file()), default_text) << c.name << ": defaults written";
        }
    }
}

// Candidates are tried in the order config.json, config/config.json, resources/config.json,
// resources/config/config.json. The first one that exists settles the matter: if it is unusable,
// later ones are not consulted and the defaults are created.
TEST_F(ConfigStore, ShippedConfigurationOnlyTheFirstExistingCandidateCounts) {
    // A copy, because the end of the test empties places.app_dir and still needs the path until
    // then.
    const fs::path app = *places.app_dir;
    // The uneven spacing and trailing blanks differ from what the serializer writes, so a file
    // that was parsed and saved again could not pass for a copy.
    const std::string en = "{\"language\":\"en\",\n\"network_mode\":\"x\"}  ";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;  // relative path, content
        const char* found;  // the candidate reported, or nullptr
        bool used;
    };
    // In "1 a folder, 2 valid" the file config.json/x makes the first candidate a folder. It still
    // counts as existing, so the valid second candidate is ignored.
    const Case cases[] = {
        {"none", {}, nullptr, false},
        {"candidate 1", {{"config.json", en}}, "config.json", true},
        {"candidate 2", {{"config/config.json", en}}, "config/config.json", true},
        {"candidate 3", {{"resources/config.json", en}}, "resources/config.json", true},
        {"candidate 4",
         {{"resources/config/config.json", en}},
         "resources/config/config.json",
         true},
        {"1 invalid, 3 valid",
         {{"config.json", "{oops"}, {"resources/config.json", en}},
         "config.json",
         false},
        {"1 a folder, 2 valid",
         {{"config.json/x", en}, {"config/config.json", en}},
         "config.json",
         false},
        {"first valid wins",
         {{"config/config.json", en}, {"resources/config.json", "{}"}},
         "config/config.json",
         true},
    };
    for (const auto& c : cases) {
        // The previous load left either a copied user file or saved defaults in file and registry.
        // Both sources have to go, or the shipped candidates would not be reached.
        fs::remove_all(app);
        fs::remove_all(user.local_app_data());
        fs::remove(registry_file());
        for (const auto& [rel, text] : c.files) write_file(app / rel, text);
        auto [config, out] = load();
        std::string expected_out;
        if (c.found)
            expected_out = "[Config] Config bundle trouvee: " + (app / c.found).string() + "\n";
        if (c.used) {
            expected_out += "[Config] Premier lancement - config bundle (en)\n";
            EXPECT_EQ(config.language, "en") << c.name;
            EXPECT_EQ(config.network_mode, "x") << c.name;
            EXPECT_EQ(read_file(user_file()), en) << c.name << ": copied byte for byte";
            EXPECT_FALSE(registry_language()) << c.name << ": registry not written";
        } else {
            expected_out +=
                "[Config] Aucun config.json, creation du defaut (fr)\n"
                "[Config] Saved language: fr\n";
            EXPECT_EQ(config.language, "fr") << c.name;
            EXPECT_EQ(read_file(user_file()), default_text) << c.name;
        }
        EXPECT_EQ(out, expected_out) << c.name;
    }

    // The executable's folder unknown: no shipped configuration.
    fs::remove_all(user.local_app_data());
    fs::remove(registry_file());
    write_file(app / "config.json", en);
    // A valid first candidate has just been written, so getting "fr" below shows that the unknown
    // folder, not a missing file, led to the defaults.
    places.app_dir.reset();
    EXPECT_EQ(load().first.language, "fr");
}

TEST_F(ConfigStore, SaveWritesTheExactFormatAndReplacesTheFileAtomically) {
    ASSERT_TRUE(zaltor::save_config(platform, places, {"en", "lan"}).ok());
    EXPECT_EQ(read_file(user_file()), "{\n  \"language\": \"en\",\n  \"network_mode\": \"lan\"\n}");
    EXPECT_EQ(registry_language(), sz("REG_SZ", "en"));
    // Quotes and backslashes are escaped, é stays as plain UTF-8, and an empty mode is written out
    // instead of being dropped.
    EXPECT_EQ(zaltor::serialize_config({"é \"q\" \\", ""}),
              "{\n  \"language\": \"é \\\"q\\\" \\\\\",\n  \"network_mode\": \"\"\n}");

    // A new file takes the place of the old one (a reader holding the old one keeps it whole),
    // and no temporary file is left beside it.
    fs::permissions(user_file(), fs::perms::owner_read | fs::perms::owner_write);
    struct stat before {};
    ASSERT_EQ(::stat(user_file().c_str(), &before), 0);
    ASSERT_TRUE(zaltor::save_config(platform, places, {"de", "standard"}).ok());
    struct stat after {};
    ASSERT_EQ(::stat(user_file().c_str(), &after), 0);
    // Writing into the existing file would keep its inode number; a different one shows that
    // another file was moved into its place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);  // the replacement keeps the permissions
    // The whole folder listing is compared, so a forgotten temporary file would appear as a second
    // name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(user_file().parent_path())) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

// The pid of a process that has ended: a writer interrupted for good.
pid_t ended_pid() {
    const pid_t child = ::fork();
    // _exit skips exit handlers and the flushing of output buffers inherited from the test
    // program, which could otherwise print text twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for, so its process entry is gone. Without the wait it would
    // remain as a zombie and its pid would still seem to exist.
    return child;
}

// A link in the per-user folders is never written through: the save replaces the link with
// the file, and what it pointed at (another file of the user's, planted or not) is left as it
// was. Leftovers of interrupted writes beside the files are removed.
TEST_F(ConfigStore, SaveRemovesLeftoversOfInterruptedWritesAndNeverWritesThroughLinks) {
    ASSERT_TRUE(zaltor::save_config(platform, places, {"fr", "standard"}).ok());
    const fs::path kept = user.root() / "kept";
    fs::create_directories(kept);
    fs::rename(user_file(), kept / "config.json");
    fs::create_symlink(kept / "config.json", user_file());
    fs::rename(registry_file(), kept / "values.json");
    fs::create_symlink(kept / "values.json", registry_file());
    const std::string before = read_file(kept / "config.json");
    const std::string registry_before = read_file(kept / "values.json");

    const std::string dead = std::to_string(ended_pid());
    struct Leftover {
        fs::path folder;
        std::string name;
        bool removed;
    };
    const fs::path config_folder = user_file().parent_path();
    const fs::path registry_folder = registry_file().parent_path();
    const Leftover leftovers[] = {
        {config_folder, ".config.json.tmp-" + dead + "-0", true},
        {config_folder, ".config.json.tmp-" + dead + "-17", true},
        {registry_folder, ".values.json.tmp-" + dead + "-2", true},
        {config_folder, ".config.json.tmp-1-0", false},  // its writer is still running
        {config_folder, ".config.json.tmp-" + dead, false},
        {config_folder, ".config.json.tmp-" + dead + "-x", false},
        {config_folder, ".notes.txt.tmp-" + dead + "-0", false},
        {config_folder, "config.json.tmp-" + dead + "-0", false},
    };
    for (const auto& l : leftovers) write_file(l.folder / l.name, "partial");

    ASSERT_TRUE(zaltor::save_config(platform, places, {"en", "lan"}).ok());
    EXPECT_FALSE(fs::is_symlink(user_file()));
    EXPECT_FALSE(fs::is_symlink(registry_file()));
    EXPECT_EQ(read_file(user_file()), "{\n  \"language\": \"en\",\n  \"network_mode\": \"lan\"\n}");
    EXPECT_EQ(registry_language(), sz("REG_SZ", "en"));
    EXPECT_EQ(read_file(kept / "config.json"), before);
    EXPECT_EQ(read_file(kept / "values.json"), registry_before);
    for (const auto& l : leftovers) {
        EXPECT_EQ(fs::exists(l.folder / l.name), !l.removed) << l.name;
    }
}

TEST_F(ConfigStore, SaveFailuresAndRegistryFailures) {
    // The registry cannot be written: the save still succeeds.
    write_file(user.root() / "not-a-folder", "x");
    // The registry file lives under this folder, and no folder can be created below a regular
    // file.
    user.env().set("XDG_CONFIG_HOME", (user.root() / "not-a-folder").string());
    CaptureStdout();
    EXPECT_TRUE(zaltor::save_config(platform, places, {"en", "standard"}).ok());
    EXPECT_EQ(GetCapturedStdout(), "[Config] Saved language: en\n");

    // The folder cannot be created.
    user.env().set("LOCALAPPDATA", (user.root() / "not-a-folder" / "below").string());
    CaptureStdout();
    auto no_folder = zaltor::save_config(platform, places, {"en", "standard"});
    EXPECT_EQ(GetCapturedStdout(), "");
    // rfind with position 0 can match at the start alone, so this is a prefix test. The rest of
    // the message is left open and printed on failure.
    EXPECT_EQ(no_folder.error().rfind("Failed to create config directory: ", 0), 0u)
        << no_folder.error();
    // load_config still yields the defaults.
    CaptureStdout();
    AppConfig fallback = zaltor::load_config(platform, places);
    // The text is not needed, but the call ends the capture.
    GetCapturedStdout();
    EXPECT_EQ(fallback.language, "fr");
    EXPECT_EQ(fallback.network_mode, "standard");

    // The file cannot be written (here: a folder stands where it goes); nothing is left behind.
    user.env().set("LOCALAPPDATA", user.local_app_data().string());
    fs::remove(user_file());
    // The first save of this test put a regular file here, hence the removal above. The folder is
    // given content so that it cannot simply be replaced by a file.
    fs::create_directories(user_file() / "inside");
    auto not_written = zaltor::save_config(platform, places, {"en", "standard"});
    EXPECT_EQ(not_written.error().rfind("Failed to write config: ", 0), 0u) << not_written.error();
    // The one entry is the folder config.json itself; an abandoned temporary file would make it
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(user_file().parent_path()), {}), 1);
    fs::remove_all(user_file());

    // Root is not held back by permission bits, so the write would succeed and the case would
    // prove nothing.
    if (::geteuid() != 0) {
        fs::create_directories(user_file().parent_path());
        fs::permissions(user_file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        auto read_only = zaltor::save_config(platform, places, {"en", "standard"});
        EXPECT_EQ(read_only.error(), "Failed to write config: Permission denied (os error 13)");
        // Without write permission, the entries of this folder could not be removed later.
        fs::permissions(user_file().parent_path(), fs::perms::owner_all);
    }
}

TEST(UserFolders, WindowsVariablesFirstThenTheDataFolderThenTheLastFallback) {
    zaltor::testing::IsolatedUserEnv user;
    const zaltor::platform::Environment env = zaltor::platform::os_platform().environment;
    struct Case {
        const char* name;
        std::optional<std::string> local, roaming, xdg_data, home;
        std::string config_base, trace_base;
    };
    const std::string tmp = "/var/tmp-of-test";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir);
    const std::string account_data = std::string(account->pw_dir) + "/.local/share";
    const Case cases[] = {
        {"LOCALAPPDATA", "/l", "/r", "/x", "/h", "/l", "/l"},
        {"APPDATA only", std::nullopt, "/r", "/x", "/h", "/r", tmp},
        {"empty LOCALAPPDATA", "", "/r", "/x", "/h", "/r", tmp},
        {"LOCALAPPDATA not UTF-8", "/l\xFF", "/r", "/x", "/h", "/r", tmp},
        {"neither: XDG data", std::nullopt, std::nullopt, "/x", "/h", "/x", "/x"},
        {"neither: HOME", std::nullopt, std::nullopt, std::nullopt, "/h", "/h/.local/share",
         "/h/.local/share"},
        // Without HOME, the account database's home: never the shared temporary folder.
        {"no HOME: the account's home", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         account_data, account_data},
    };
    user.env().set("TMPDIR", tmp);
    for (const auto& c : cases) {
        user.env().set("LOCALAPPDATA", c.local);
        user.env().set("APPDATA", c.roaming);
        user.env().set("XDG_DATA_HOME", c.xdg_data);
        user.env().set("HOME", c.home);
        EXPECT_EQ(zaltor::config_base_dir(env), fs::path(c.config_base)) << c.name;
        EXPECT_EQ(zaltor::trace_base_dir(env), fs::path(c.trace_base)) << c.name;
        EXPECT_EQ(zaltor::config_path(env, "Cavrel"),
                  fs::path(c.config_base) / "Cavrel" / "config.json")
            << c.name;
    }
    user.env().set("TMPDIR", std::nullopt);
    user.env().set("APPDATA", "/r");
    EXPECT_EQ(zaltor::trace_base_dir(env), fs::path("/tmp"));
}

}  // namespace
