// The core on faked services of the platform object: a full disk, an unreadable file and a
// registry that refuses writes, which the machine cannot be made to show on demand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "commands/command_handler.h"
#include "config/config_store.h"
#include "platform/util/utf8_path.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Files and a registry kept in memory, under a per-user folder on disk (the store creates its
// folder itself). Each service fails with a given text when told to.
class FakeMachine {
  public:
    // Lookup is by the exact path, with no normalising, so a test finds a file only under the
    // spelling the code under test wrote it with.
    std::map<fs::path, std::string> files;
    std::map<std::string, std::map<std::string, std::string>> registry;  // key, value name
    // While this is empty, writes succeed. Once set, its text becomes the error of each write,
    // through either write service, until a test clears it.
    std::optional<std::string> write_failure;                            // every file write
    std::optional<std::string> read_failure;                             // every file read
    bool registry_refuses_writes = false;

    // The services installed here are lambdas that hold `this` or copies of the folder. The
    // machine must therefore stay at its address and outlive each call made through the platform.
    // Because the lambdas read the members at call time, a test may set a failure or fill the maps
    // after construction and the next call sees it.
    explicit FakeMachine(platform::Platform& platform, const fs::path& user_folder) {
        // LOCALAPPDATA is the one variable that exists here. Any other name gives nullopt, so
        // nothing leaks in from the environment of the machine running the tests. The folder is
        // turned into UTF-8 once, when the lambda is made.
        platform.environment.env_text = [folder = path_to_utf8(user_folder)](const char* name) {
            return std::string(name) == "LOCALAPPDATA" ? std::optional(folder) : std::nullopt;
        };
        // This gives no folder, which leaves LOCALAPPDATA as the only way to the per-user folder.
        platform.environment.user_data_dir = [] { return std::optional<fs::path>(); };
        platform.environment.temp_dir = [user_folder] { return user_folder; };
        // The injected failure is checked before the map, so it also wins for a path that was
        // never written. The size argument is ignored: content of any length is returned whole.
        platform.files.read_regular_file = [this](const fs::path& path, std::size_t) {
            if (read_failure) return Result<std::string>::failure(*read_failure);
            auto it = files.find(path);
            if (it == files.end()) return Result<std::string>::failure("no such file");
            return Result<std::string>::success(it->second);
        };
        // A failing write returns before the map is touched, so earlier content of the path
        // survives and a new path does not appear. That is what lets a test check that nothing was
        // stored by looking at `files` alone.
        platform.files.write_file_atomically = [this](const fs::path& path,
                                                      std::string_view bytes) {
            if (write_failure) return Status::failure(*write_failure);
            files[path] = std::string(bytes);
            return Status::success();
        };
        // The copied lambda holds the same `this`, so both write services share one map and one
        // injected failure.
        platform.files.replace_content = platform.files.write_file_atomically;
        // A missing key gives a null reader, while a missing value inside an existing key gives
        // nullopt from the reader. The reader receives a copy of the values as they are at the
        // open, so a later write does not show through a reader that is already open.
        platform.registry.open_user_key_for_read =
            [this](std::string_view key) -> std::unique_ptr<platform::RegistryKeyReader> {
            auto it = registry.find(std::string(key));
            if (it == registry.end()) return nullptr;
            return std::make_unique<KeyReader>(it->second);
        };
        // The refusal comes before operator[], which would otherwise create the key. After a
        // refused write the registry has neither a new value nor an empty key.
        platform.registry.write_user_text = [this](std::string_view key, std::string_view name,
                                                   std::string_view value) {
            if (registry_refuses_writes) return Status::failure("access denied");
            registry[std::string(key)][std::string(name)] = std::string(value);
            return Status::success();
        };
    }

  private:
    // The constructor above can already use this class although it is declared later, because
    // member function bodies are compiled as if the whole enclosing class had been seen.
    class KeyReader final : public platform::RegistryKeyReader {
      public:
        explicit KeyReader(std::map<std::string, std::string> values)
            : values_(std::move(values)) {}
        std::optional<std::string> read_text(std::string_view name) const override {
            auto it = values_.find(std::string(name));
            if (it == values_.end()) return std::nullopt;
            return it->second;
        }

      private:
        std::map<std::string, std::string> values_;
    };
};

// The one assembly leaves no service of the operating system out: an empty member would only
// fail when first called, deep in a run.
TEST(OsPlatform, HoldsEveryServiceButTheWindowingShell) {
    const platform::Platform p = platform::os_platform();
    EXPECT_FALSE(p.run_shell);
    // Each row pairs a printable name with whether the member is filled. Callables convert to
    // bool, the process table is a pointer and the target triple a text, hence the different
    // tests. Nothing lists the members automatically, so a service added to the platform is
    // covered only once it has a row here.
    const std::pair<const char*, bool> services[] = {
        {"http", bool(p.http)},
        {"spawn", bool(p.spawn)},
        {"processes", p.processes != nullptr},
        {"port_listener", bool(p.port_listener)},
        {"port_listeners", bool(p.port_listeners)},
        {"reserve_port", bool(p.reserve_port)},
        {"claim_single_instance", bool(p.claim_single_instance)},
        {"sleep", bool(p.sleep)},
        {"wall_clock", bool(p.wall_clock)},
        {"executable_path", bool(p.executable_path)},
        {"executable_name", bool(p.executable_name)},
        {"target_triple", !p.target_triple.empty()},
        {"image_matches", bool(p.image_matches)},
        {"sha256", bool(p.sha256)},
        {"base64", bool(p.base64)},
        {"random_bytes", bool(p.random_bytes)},
        {"environment.env_text", bool(p.environment.env_text)},
        {"environment.user_data_dir", bool(p.environment.user_data_dir)},
        {"environment.temp_dir", bool(p.environment.temp_dir)},
        {"environment.system_error_text", bool(p.environment.system_error_text)},
        {"environment.folder_as_file_error_text", bool(p.environment.folder_as_file_error_text)},
        {"files.read_regular_file", bool(p.files.read_regular_file)},
        {"files.write_file_atomically", bool(p.files.write_file_atomically)},
        {"files.replace_content", bool(p.files.replace_content)},
        {"files.append_to_file", bool(p.files.append_to_file)},
        {"files.create_empty_file", bool(p.files.create_empty_file)},
        {"files.make_own_folder", bool(p.files.make_own_folder)},
        {"files.open_for_reading", bool(p.files.open_for_reading)},
        {"registry.open_user_key_for_read", bool(p.registry.open_user_key_for_read)},
        {"registry.write_user_text", bool(p.registry.write_user_text)},
    };
    // EXPECT rather than ASSERT keeps the loop going, so one run names every missing service.
    for (const auto& [name, present] : services) EXPECT_TRUE(present) << name;
}

// The member order matters: the machine is built from the platform inside `test_` and from the
// folder of `user_`, so both must be declared before it. Destruction runs in reverse, and the
// machine goes first.
class PlatformServices : public ::testing::Test {
  protected:
    testing::TempDir user_;
    testing::TestContext test_;
    FakeMachine machine_{test_.platform, user_.path()};
    const ConfigPlaces places_{"Zaltor", "Software\\Zaltor", std::nullopt};
    // This must be spelled as the store builds it, the per-user folder followed by the folder name
    // from `places_`, because the in-memory files are looked up by exact path.
    const fs::path config_file_ = user_.path() / "Zaltor" / "config.json";

    // Only the load itself runs under capture, so the returned text is exactly what the load
    // printed, and a failed expectation in the caller still reaches the console.
    std::pair<AppConfig, std::string> load() {
        CaptureStdout();
        AppConfig config = load_config(test_.platform, places_);
        return {config, GetCapturedStdout()};
    }
};

TEST_F(PlatformServices, AFullDiskKeepsTheRegistrysLanguageAndFailsTheSave) {
    // The in-memory files are empty, so the registry is the only source of settings for this load.
    machine_.registry["Software\\Zaltor"] = {{"Language", "en"}, {"NetworkMode", "lan"}};
    machine_.write_failure = "No space left on device";

    auto [config, out] = load();
    EXPECT_EQ(config.language, "en");
    EXPECT_EQ(config.network_mode, "lan");
    // The whole output is compared: the load prints where the language came from and no "Saved
    // language" line, since no write can succeed.
    EXPECT_EQ(out, "[Config] Loaded from registry: language=en\n");

    CaptureStdout();
    // The new language differs from the registry's "en". If the save mirrored it despite the
    // failed write, the check of the registry below would find "de".
    const Status saved = save_config(test_.platform, places_, {"de", "standard"});
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(saved.error(), "Failed to write config: No space left on device");
    // The registry mirrors only a language that reached the file.
    EXPECT_EQ(machine_.registry["Software\\Zaltor"]["Language"], "en");
    EXPECT_TRUE(machine_.files.empty());
}

TEST_F(PlatformServices, ARegistryThatRefusesWritesLeavesTheFileTheSource) {
    machine_.registry_refuses_writes = true;

    // With neither a file nor a registry key, the load falls back to "fr" and "standard" and
    // writes them out at once. The refused registry write changes neither the result nor the
    // output.
    auto [first, out] = load();
    EXPECT_EQ(first.language, "fr");
    EXPECT_EQ(out,
              "[Config] Aucun config.json, creation du defaut (fr)\n"
              "[Config] Saved language: fr\n");
    // operator[] adds an empty text if the store wrote to another path, so a wrong path shows up
    // as a mismatch here.
    EXPECT_EQ(machine_.files[config_file_], serialize_config({"fr", "standard"}));
    EXPECT_TRUE(machine_.registry.empty());

    CaptureStdout();
    EXPECT_TRUE(save_config(test_.platform, places_, {"en", "lan"}).ok());
    EXPECT_EQ(GetCapturedStdout(), "[Config] Saved language: en\n");
    // This load has the file to read, so it prints "Loaded language" instead of announcing a
    // default, and gives back both values of the save just made.
    auto [again, out2] = load();
    EXPECT_EQ(again.language, "en");
    EXPECT_EQ(again.network_mode, "lan");
    EXPECT_EQ(out2, "[Config] Loaded language: en\n");
}

TEST_F(PlatformServices, FileCommandsReplyWithTheFailureOfTheFileService) {
    machine_.write_failure = "No space left on device";
    machine_.read_failure = "Input/output error";
    testing::FakeApp app;
    const std::string path = path_to_utf8(user_.path() / "notes.txt");
    // The same failure is worded twice: `error` is what the caller of the command receives,
    // `printed` is what goes to the console. They are compared separately because their wording
    // differs.
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string error;
        std::string printed;
    };
    // The size printed for the write is that of the content sent, 3 for "abc", and the line
    // appears although nothing is stored. The path is the UTF-8 form of the one passed in the
    // arguments.
    const Case cases[] = {
        {"write_text_file",
         {{"path", path}, {"content", "abc"}},
         "Failed to write file: No space left on device",
         "[Command] write_text_file: " + path +
             " (3 bytes)\n  ❌ Error writing file: No space left on device\n"},
        {"read_text_file",
         {{"path", path}},
         "Failed to read file: Input/output error",
         "[Command] read_text_file: " + path + "\n  ❌ Error reading file: Input/output error\n"},
    };
    for (const auto& c : cases) {
        // The capture is closed before the first expectation that could print, so a failure
        // message is not swallowed by it.
        CaptureStdout();
        const shell::CommandReply reply = handle_command(test_.context, app, c.command, c.args);
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.command;
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.error, c.error) << c.command;
    }
}

}  // namespace
}  // namespace zaltor
