// The start-up spine seen from outside: the real executable in a temporary installation,
// its trace, configuration and registry files, its console lines and its windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "support/installation.h"
#include "support/shell_process.h"
#include "support/x11_windows.h"

namespace {

namespace fs = std::filesystem;
using zaltor::e2e::in_order;
using zaltor::e2e::Installation;
using zaltor::e2e::read_file;
using zaltor::e2e::ShellProcess;
using zaltor::e2e::X11Session;
using zaltor::e2e::X11Window;

// Compared with the file byte for byte: two-space indent, this key order and no line break at the
// end.
const std::string default_config =
    "{\n  \"language\": \"fr\",\n  \"network_mode\": \"standard\"\n}";
// The console line that start() waits for. The checks on earlier output rely on everything before
// it having been captured.
const std::string setup_done = "[Security] Token de securite genere";

// Splits without keeping the separators and adds no empty line after a final one: "a\r\nb\r\n" and
// "a\r\nb" both give {"a", "b"}, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text, const char* end = "\r\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition finds the next separator while start still marks the beginning of the line;
    // only then does the step move start past the separator.
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos;
         start = at + std::strlen(end)) {
        lines.push_back(text.substr(start, at - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));  // an unterminated rest
    return lines;
}

// The three start-up steps open the trace, each a whole "[" + 7 columns + " ms] " line.
void expect_startup_trace(const fs::path& boot_log) {
    const std::string text = read_file(boot_log);
    const auto lines = lines_of(text);
    // A fatal failure leaves only this helper, not the test that called it. It has to come before
    // the loop, which indexes the first three lines.
    ASSERT_GE(lines.size(), 3u) << boot_log << ":\n" << text;
    // Group 1 is the step's text and must start with a non-blank. regex_match needs the whole line
    // to fit, so a stray carriage return or a cut line fails.
    const std::regex step(R"(\[ *\d{1,7} ms\] (\S.*))");
    const char* expected[] = {"boot_trace_init", "before_load_config", "after_load_config"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, step)) << lines[i];
        EXPECT_EQ(m[1].str(), expected[i]);
        // The pattern accepts any number of blanks, so the column width is checked here: "[" at 0,
        // seven columns at 1 to 7, then " ms] " at 8, as in "[     12 ms] boot_trace_init".
        EXPECT_EQ(lines[i].find(" ms] "), 8u) << lines[i];
    }
    // Whatever later steps add, every line is whole and the start-up steps appear once.
    EXPECT_TRUE(text.ends_with("\r\n")) << text;
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, step)) << line;
    for (const char* name : expected) {
        std::size_t n = 0;
        // The "] " in front ties the name to the whole step, so a longer step that merely ends
        // with the same words is not counted. Each match adds 1.
        for (const auto& line : lines) n += line.ends_with(std::string("] ") + name);
        EXPECT_EQ(n, 1u) << name;
    }
}

// Reads one value from the JSON file that stands for a registry key, such as {"type": "REG_SZ",
// "data": "fr"}. An empty text, malformed JSON, something other than an object and an unknown name
// all give nullopt, so a comparison with the expected value simply fails.
std::optional<nlohmann::json> registry_value(const Installation& inst, const char* key,
                                             const char* name) {
    const std::string text = read_file(inst.registry_file(key));
    if (text.empty()) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // is caught on the next line.
    auto values = nlohmann::json::parse(text, nullptr, false);
    if (!values.is_object() || !values.contains(name)) return std::nullopt;
    return values[name];
}

class StartupE2e : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running at all.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    }

    // Starts the shell and waits until its set-up hook has run. Null when this build has no
    // windowing shell yet (the placeholder reports "shell not available").
    std::unique_ptr<ShellProcess> start(const Installation& inst, const std::string& name = "shell",
                                        const std::vector<std::string>& args = {}) {
        auto shell = ShellProcess::start(inst, name, args);
        // Only the placeholder's message gives null, which callers turn into a skip. Any other
        // shell that misses the line is recorded as a failure and still returned, so the caller's
        // own checks run and show more. ASSERT cannot be used here, since the function returns a
        // value.
        const bool set_up = shell->wait_for_out(setup_done);
        if (!set_up && shell->err().find("shell not available") != std::string::npos)
            return nullptr;
        EXPECT_TRUE(set_up) << shell->transcript();
        return shell;
    }
};

// Both starts share one installation: the first finds neither config.json nor a registry value and
// writes them, and the second has to take its language from what the first left.
TEST_F(StartupE2e, FirstStartWritesDefaultsAndTraceSecondStartTruncatesAndUsesTheRegistry) {
    Installation inst;
    auto shell = start(inst, "first");
    if (!shell) GTEST_SKIP() << "shell not available in this build";

    const auto out = shell->out_lines();
    // Guards the begin() + 3 below, which would run past the end of a shorter output.
    ASSERT_GE(out.size(), 3u) << shell->transcript();
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 3),
              (std::vector<std::string>{"[Config] Aucun config.json, creation du defaut (fr)",
                                        "[Config] Saved language: fr", "[Startup] Language: fr"}))
        << shell->transcript();
    EXPECT_TRUE(in_order(
        out, {"[Startup] Language: fr", "[Splash] Chargement : splash_zaltor.html", setup_done}))
        << shell->transcript();
    EXPECT_TRUE(
        in_order(shell->err_lines(),
                 {"[Edition] edition_manifest.json introuvable, fallback sur Zaltor par defaut"}))
        << shell->transcript();

    const fs::path boot_log = inst.local_app_data() / "Zaltor" / "logs" / "boot.log";
    expect_startup_trace(boot_log);
    EXPECT_EQ(read_file(inst.local_app_data() / "Zaltor" / "config.json"), default_config);
    EXPECT_EQ(registry_value(inst, "Software\\Zaltor", "Language"),
              (nlohmann::json{{"type", "REG_SZ"}, {"data", "fr"}}));

    // The main window is created hidden and stays so: no backend answers here. Only the
    // undecorated 500 x 400 splash may be on screen.
    X11Session x;
    ASSERT_TRUE(x.connected());
    // The predicate takes any window on screen, so the loop below then checks every visible one
    // and would catch a main window shown too early.
    auto splash = x.wait_for_window(
        shell->pid(), [](const X11Window& w) { return w.viewable; }, std::chrono::seconds(30));
    ASSERT_TRUE(splash) << "no window on screen";
    for (const auto& w : x.windows_of(shell->pid())) {
        if (!w.viewable) continue;
        EXPECT_EQ(w.width, 500) << w.title;
        EXPECT_EQ(w.height, 400) << w.title;
        EXPECT_FALSE(w.decorated) << w.title;
        EXPECT_EQ(w.title, "Zaltor");
    }
    EXPECT_TRUE(shell->running()) << shell->transcript();
    shell->stop();

    // Second start: the registry is the source, and boot.log holds only this run.
    std::ofstream(boot_log, std::ios::app) << "[ 999999 ms] step of the first run\r\n";
    auto second = start(inst, "second");
    // No skip this time: the first start has already shown that this build has a shell.
    ASSERT_TRUE(second);
    const auto out2 = second->out_lines();
    ASSERT_GE(out2.size(), 3u) << second->transcript();
    EXPECT_EQ(std::vector<std::string>(out2.begin(), out2.begin() + 3),
              (std::vector<std::string>{"[Config] Loaded from registry: language=fr",
                                        "[Config] Saved language: fr", "[Startup] Language: fr"}))
        << second->transcript();
    // The default must not be created again once the registry has answered.
    EXPECT_EQ(second->out().find("Aucun config.json"), std::string::npos);
    expect_startup_trace(boot_log);
    EXPECT_EQ(read_file(boot_log).find("first run"), std::string::npos);
    EXPECT_EQ(read_file(inst.local_app_data() / "Zaltor" / "config.json"), default_config);
    EXPECT_TRUE(second->running()) << second->transcript();
}

// A lone identity option prints and ends; any other command line, as a file association or a
// launcher gives it, starts the shell as usual and only names what it ignores.
TEST_F(StartupE2e, ALoneVersionPrintsOneLineAndAnyOtherArgumentsStillStartTheShell) {
    Installation inst;
    // Started directly rather than through start(), as this process is expected to end by itself
    // instead of reaching the set-up line. It comes before the skip below, so it is checked even
    // in a build with only the placeholder.
    auto version = ShellProcess::start(inst, "version", {"--version"});
    EXPECT_EQ(version->wait_exit(), 0) << version->transcript();
    // The pattern has to match the whole output, its final line break included, so one extra line
    // would fail.
    EXPECT_TRUE(std::regex_match(version->out(),
                                 std::regex("Zaltor [0-9.]+ — edition Zaltor \\(zaltor\\)\n")))
        << version->transcript();

    auto shell = start(inst, "with-file", {"some-file.zalt", "-psn_0_123"});
    if (!shell) GTEST_SKIP() << "shell not available in this build";
    EXPECT_TRUE(in_order(shell->err_lines(),
                         {"[Startup] Arguments ignorés : \"some-file.zalt\" \"-psn_0_123\""}))
        << shell->transcript();
    EXPECT_TRUE(in_order(shell->out_lines(),
                         {"[Startup] Language: fr", "[Splash] Chargement : splash_zaltor.html"}))
        << shell->transcript();
    X11Session x;
    ASSERT_TRUE(x.connected());
    auto splash = x.wait_for_window(
        shell->pid(), [](const X11Window& w) { return w.viewable; }, std::chrono::seconds(30));
    ASSERT_TRUE(splash) << "no window on screen\n" << shell->transcript();
    EXPECT_EQ(splash->title, "Zaltor");
    EXPECT_TRUE(shell->running()) << shell->transcript();
}

// The folder, "Cavrel Data", differs from the display name, "Cavrel", so the paths checked below
// show that appdata_subdir is what names the folder.
TEST_F(StartupE2e, AnEditionManifestMovesTraceConfigurationAndRegistryToItsFolders) {
    Installation inst;
    // In this raw string the doubled backslash is a JSON escape, so the key read is
    // Software\Cavrel, the same as the C++ literal "Software\\Cavrel" used below.
    inst.add_file("edition_manifest.json", R"({
      "id": "cavrel",
      "display_name": "Cavrel",
      "backend_name": "zaltor_backend",
      "appdata_subdir": "Cavrel Data",
      "hkcu_key": "Software\\Cavrel",
      "family": "vertical"
    })");
    auto shell = start(inst);
    if (!shell) GTEST_SKIP() << "shell not available in this build";

    const auto out = shell->out_lines();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[Edition] Profil charge : Cavrel (cavrel)");  // before any trace step
    EXPECT_TRUE(
        in_order(out, {"[Config] Aucun config.json, creation du defaut (fr)",
                       "[Startup] Language: fr", "[Splash] Chargement : splash_cavrel.html"}))
        << shell->transcript();
    expect_startup_trace(inst.local_app_data() / "Cavrel Data" / "logs" / "boot.log");
    EXPECT_EQ(read_file(inst.local_app_data() / "Cavrel Data" / "config.json"), default_config);
    EXPECT_EQ(registry_value(inst, "Software\\Cavrel", "Language"),
              (nlohmann::json{{"type", "REG_SZ"}, {"data", "fr"}}));
    // Nothing may have been written under the default edition's names before the manifest took
    // effect.
    EXPECT_FALSE(fs::exists(inst.local_app_data() / "Zaltor"));
    EXPECT_FALSE(fs::exists(inst.registry_file("Software\\Zaltor")));

    X11Session x;
    auto splash = x.wait_for_window(
        shell->pid(), [](const X11Window& w) { return w.viewable; }, std::chrono::seconds(30));
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->title, "Cavrel");
}

// Each case damages the manifest in another way, and all must end the same: one message as the
// first error line, then a normal start as the default edition.
TEST_F(StartupE2e, ABrokenManifestGivesTheFallbackEditionAndNeverBlocks) {
    struct Case {
        const char* name;
        std::function<void(Installation&)> lay_out;
        std::string message_start;
    };
    const Case cases[] = {
        {"malformed",
         [](Installation& i) { i.add_file("edition_manifest.json", R"({"id": "cavrel",)"); },
         "[Edition] Parsing JSON echoue : "},
        {"family a number",
         [](Installation& i) {
             // This is well-formed JSON with a usable id, name and folder; only the type of family
             // is wrong. With the check for an absent Cavrel folder below, it shows that a
             // manifest is refused whole, not used in part.
             i.add_file(
                 "edition_manifest.json",
                 R"({"id": "cavrel", "display_name": "Cavrel", "appdata_subdir": "Cavrel", "family": 3})");
         },
         "[Edition] Parsing JSON echoue : "},
        {"a FIFO",
         [](Installation& i) {
             // A plain open for reading on a FIFO blocks until a writer comes, and none does here,
             // so a shell that opened it that way would hang and never reach its set-up line. The
             // ASSERT leaves only this lambda.
             ASSERT_EQ(::mkfifo((i.install_dir() / "edition_manifest.json").c_str(), 0600), 0);
         },
         "[Edition] Lecture "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh installation for each case, so that folders left by one cannot satisfy or spoil
        // the checks of the next.
        Installation inst;
        c.lay_out(inst);
        auto shell = start(inst);
        if (!shell) GTEST_SKIP() << "shell not available in this build";
        const auto err = shell->err_lines();
        ASSERT_FALSE(err.empty()) << shell->transcript();
        // Only the two ends are compared, because the reason between them depends on the case.
        EXPECT_TRUE(err[0].starts_with(c.message_start)) << err[0];
        EXPECT_TRUE(err[0].ends_with(", fallback Zaltor")) << err[0];
        EXPECT_TRUE(in_order(shell->out_lines(), {"[Splash] Chargement : splash_zaltor.html"}))
            << shell->transcript();
        expect_startup_trace(inst.local_app_data() / "Zaltor" / "logs" / "boot.log");
        EXPECT_FALSE(fs::exists(inst.local_app_data() / "Cavrel"));
        EXPECT_TRUE(shell->running()) << shell->transcript();
    }
}

// The two files fall back separately: with only LOCALAPPDATA gone, the trace goes to the temp
// folder while config.json goes under APPDATA. With both gone, they meet again in the data folder.
TEST_F(StartupE2e, WithoutLocalAppDataTheTraceGoesToTheTempFolderAndTheConfigurationToAppData) {
    Installation inst;
    inst.environment()["LOCALAPPDATA"] = std::nullopt;
    auto shell = start(inst);
    if (!shell) GTEST_SKIP() << "shell not available in this build";
    expect_startup_trace(inst.tmp() / "Zaltor" / "logs" / "boot.log");
    EXPECT_EQ(read_file(inst.app_data() / "Zaltor" / "config.json"), default_config);

    // Neither Windows variable: the per-user data folder holds both.
    shell->stop();
    // A second installation, so files written by the first half cannot be mistaken for this
    // start's.
    Installation linux_only;
    linux_only.environment()["LOCALAPPDATA"] = std::nullopt;
    linux_only.environment()["APPDATA"] = std::nullopt;
    auto second = start(linux_only);
    ASSERT_TRUE(second);
    expect_startup_trace(linux_only.data_home() / "Zaltor" / "logs" / "boot.log");
    EXPECT_EQ(read_file(linux_only.data_home() / "Zaltor" / "config.json"), default_config);
}

}  // namespace

namespace zaltor::e2e {
namespace {

// A shell that cannot start its windowing and browser engine (here: no display to open) ends
// visibly: a French line in boot.log, the reason on standard error, status 101, no backend.
TEST(StartupFailureE2e, AnEngineThatCannotStartEndsTheProcessWithItsReason) {
    // A plain TEST outside the fixture, so it also runs on a machine without a display, which is
    // the condition it sets up anyway.
    Installation inst;
    // Names a display that no server is expected to hold. WAYLAND_DISPLAY is removed as well, or
    // the engine could open its windows there and start after all.
    inst.environment()["DISPLAY"] = ":4711";
    inst.environment()["WAYLAND_DISPLAY"] = std::nullopt;
    auto shell = ShellProcess::start(inst, "no-display", {});
    const auto status = shell->wait_exit(std::chrono::seconds(60));
    // The status is empty if the process has not ended within the 60 seconds, so it is checked
    // before being dereferenced.
    ASSERT_TRUE(status) << shell->transcript();
    EXPECT_EQ(*status, 101) << shell->transcript();
    const std::string log = read_file(inst.local_app_data() / "Zaltor" / "logs" / "boot.log");
    // The text searched for stops at the colon, since the reason after it comes from the engine.
    // Finding it also shows that the trace was already open when the engine failed.
    EXPECT_NE(log.find("] start_failed: l'application n'a pas pu démarrer : "), std::string::npos)
        << log;
    // The backend's steps carry this name in the trace, so its absence shows that the start never
    // got that far.
    EXPECT_EQ(log.find("fastapi_thread"), std::string::npos) << log;
    EXPECT_NE(shell->err().find("[ERREUR] fatal: the application failed to run: "),
              std::string::npos)
        << shell->transcript();
}

}  // namespace
}  // namespace zaltor::e2e
