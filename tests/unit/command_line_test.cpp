/*
 * Follows the arguments from parsing, through the texts shown for them, to the call that prints
 * those texts and decides whether the shell starts. Parsing yields an action and a list of ignored
 * arguments. The full handler returns an exit status once it has answered an option, and no status
 * when start-up should go on. The last test replaces the executable path and captures both output
 * streams, so it covers the manifest lookup and the printing together.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/command_line.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

using zaltor::CommandLineAction;

// An identity option is read only when it is the sole argument; every other command line
// starts the shell, and its arguments are only named as ignored.
TEST(CommandLine, ReadsTheOptionsAndIgnoresEverythingElse) {
    using Strings = std::vector<std::string>;
    struct Case {
        // Holds the arguments without the program name, unlike the argv rows of the last test.
        std::vector<std::string_view> args;
        CommandLineAction action;
        Strings ignored;
    };
    // Matching is exact and case-sensitive, so "--Version" is ignored like a file name. An empty
    // string still counts as an argument and is listed. With "--version" and "extra" there are two
    // arguments, so neither is acted on and both are reported, the known option included.
    const std::vector<Case> cases = {
        {{}, CommandLineAction::run_shell, {}},
        {{"--version"}, CommandLineAction::print_version, {}},
        {{"-V"}, CommandLineAction::print_version, {}},
        {{"--help"}, CommandLineAction::print_help, {}},
        {{"-h"}, CommandLineAction::print_help, {}},
        {{"some-file.zalt"}, CommandLineAction::run_shell, {"some-file.zalt"}},
        {{"-psn_0_123"}, CommandLineAction::run_shell, {"-psn_0_123"}},
        {{"--Version"}, CommandLineAction::run_shell, {"--Version"}},
        {{""}, CommandLineAction::run_shell, {""}},
        {{"--version", "extra"}, CommandLineAction::run_shell, {"--version", "extra"}},
        {{"a.zalt", "--help"}, CommandLineAction::run_shell, {"a.zalt", "--help"}},
    };
    for (const auto& c : cases) {
        const auto request = zaltor::parse_command_line(c.args);
        const std::string what = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(request.action, c.action) << what;
        EXPECT_EQ(request.ignored, c.ignored) << what;
    }
}

TEST(CommandLine, TextsNameTheProductEditionAndOptions) {
    // Starting from the fallback edition fills the fields this test does not set; only the id and
    // the display name are changed.
    zaltor::EditionManifest cavrel = zaltor::fallback_edition();
    cavrel.id = "cavrel";
    cavrel.display_name = "Cavrel";
    EXPECT_EQ(zaltor::version_text(cavrel, "1.2.0"), "Zaltor 1.2.0 — edition Cavrel (cavrel)");

    const std::string help = zaltor::help_text("zaltor_essential");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(help.rfind("Usage: zaltor_essential [option]\n", 0), 0u);
    EXPECT_NE(help.find("--help"), std::string::npos);
    EXPECT_NE(help.find("--version"), std::string::npos);

    // An argument may hold any character: a line break cannot start a line of its own.
    EXPECT_EQ(zaltor::ignored_arguments_text({"my file.zalt", "a\n[Startup] b", "c\"d"}),
              R"([Startup] Arguments ignorés : "my file.zalt" "a\n[Startup] b" "c\"d")");
}

// What main does with its arguments: the version names the edition installed beside the
// executable; ignored arguments are named on standard error and the shell starts.
TEST(CommandLine, HandledBeforeTheShellStarts) {
    zaltor::testing::TempDir install;
    // The stream is a temporary and closes here, so the manifest is complete before the handler
    // reads it.
    std::ofstream(install.path() / "edition_manifest.json")
        << R"({"id": "cavrel", "display_name": "Cavrel"})";
    zaltor::testing::TestContext t;
    // Only the folder of this path matters: no executable is created there, but the manifest
    // beside it must be found. The lambda keeps its own copy of the folder path.
    t.platform.executable_path = [dir = install.path()]() -> std::optional<std::filesystem::path> {
        return dir / "zaltor_essential";
    };
    struct Case {
        std::vector<const char*> argv;
        // Empty when the caller should go on to start the shell, 0 when an option has been
        // answered.
        std::optional<int> status;
        std::string out;  // the start of standard output
        std::string err;  // the start of standard error
    };
    const std::vector<Case> cases = {
        {{"zaltor_essential"}, std::nullopt, "", ""},
        {{"zaltor_essential", "--version"}, 0, "Zaltor 1.2.0 — edition Cavrel (cavrel)\n", ""},
        {{"zaltor_essential", "--help"}, 0, "Usage: zaltor_essential [option]\n", ""},
        {{"zaltor_essential", "some-file.zalt", "-psn_0_123"},
         std::nullopt,
         "",
         "[Startup] Arguments ignorés : \"some-file.zalt\" \"-psn_0_123\"\n"},
        {{"zaltor_essential", "--version", "extra"},
         std::nullopt,
         "",
         "[Startup] Arguments ignorés : \"--version\" \"extra\"\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto status =
            zaltor::handle_command_line(t.platform, static_cast<int>(c.argv.size()), c.argv.data());
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string what = c.argv.size() > 1 ? c.argv[1] : "(none)";
        EXPECT_EQ(status, c.status) << what;
        EXPECT_EQ(out.rfind(c.out, 0), 0u) << what << ": " << out;
        // An empty expected text is a prefix of anything, so the check above would pass whatever
        // was printed. Comparing emptiness makes unexpected output fail.
        EXPECT_EQ(out.empty(), c.out.empty()) << what << ": " << out;
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << what << ": " << err;
        EXPECT_EQ(err.empty(), c.err.empty()) << what << ": " << err;
    }
}

}  // namespace
