/*
 * Checks how the backend executable is looked for, how paths are quoted in console lines, and what
 * is handed over to start it. The candidate list is built from the application folder, the base
 * name and the platform's naming, without needing files on disk; the finder then takes the first
 * entry that exists. The launch tests put marker files in a temporary folder and pass a recording
 * spawner, so the whole path from search to spawn options runs without starting a process. The
 * order of the candidates is what ties these tests together: it decides the mode, the working
 * folder and the console line.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "backend/launch.h"
#include "backend/quoted_path.h"
#include "startup/context.h"
#include "support/fake_process.h"
#include "support/platform_facts.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

namespace fs = std::filesystem;
using zaltor::BackendCandidate;
using zaltor::LaunchMode;

// Must stay above kTarget, whose initialiser reads it.
const std::string kTriple = ZALTOR_TEST_TARGET_TRIPLE;
// This build's backend file names for the base name "zb" (".exe" on Windows).
const std::string kTarget = "zb-" + kTriple + ZALTOR_TEST_EXE_SUFFIX;
// The name without the triple. In the folder layouts it selects the legacy mode; as a single file
// it gives the same mode as the full name.
const std::string kPlain = std::string("zb") + ZALTOR_TEST_EXE_SUFFIX;

// This build's platform.
const zaltor::platform::Platform& here() {
    // Built on the first call and then kept, so the returned reference stays valid from one test
    // to the next.
    static const zaltor::platform::Platform platform = zaltor::platform::os_platform();
    return platform;
}

// Only the existence of the file matters to the search, so neither the contents nor the execute
// permission is set with care.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// The order is the search priority: folder layouts take places 1 to 6, single files 7 to 10. A
// folder layout works in the executable's own folder, while a single file works in the application
// folder even when it lies under "binaries", as places 8 and 10 show.
TEST(BackendCandidates, TenPlacesInOrderWithTheirModesAndWorkingFolders) {
    const fs::path a = "/opt/app";
    const std::string& t = kTarget;
    struct Row {
        std::string exe;
        LaunchMode mode;
        std::string work;
    };
    // In the folder layouts the name with the triple comes directly before the plain one. The
    // single files are ordered by name first and place second, so the full name under "binaries"
    // comes before the plain name at the top.
    const std::vector<Row> expected{
        {"/opt/app/binaries/backend/" + t, LaunchMode::standalone, "/opt/app/binaries/backend"},
        {"/opt/app/binaries/backend/" + kPlain, LaunchMode::standalone_legacy,
         "/opt/app/binaries/backend"},
        {"/opt/app/resources/binaries/backend/" + t, LaunchMode::standalone,
         "/opt/app/resources/binaries/backend"},
        {"/opt/app/resources/binaries/backend/" + kPlain, LaunchMode::standalone_legacy,
         "/opt/app/resources/binaries/backend"},
        {"/opt/app/backend/" + t, LaunchMode::standalone, "/opt/app/backend"},
        {"/opt/app/backend/" + kPlain, LaunchMode::standalone_legacy, "/opt/app/backend"},
        {"/opt/app/" + t, LaunchMode::onefile, "/opt/app"},
        {"/opt/app/binaries/" + t, LaunchMode::onefile, "/opt/app"},
        {"/opt/app/" + kPlain, LaunchMode::onefile, "/opt/app"},
        {"/opt/app/binaries/" + kPlain, LaunchMode::onefile, "/opt/app"},
    };
    const std::vector<BackendCandidate> got = zaltor::backend_candidates(here(), a, "zb");
    // Stops the test on a different count, since the loop indexes both lists with the same number.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("candidate " + std::to_string(i + 1));
        // Compared as paths and not as text, so the kind of separator does not matter on Windows.
        EXPECT_EQ(got[i].executable, fs::path(expected[i].exe));
        EXPECT_EQ(got[i].mode, expected[i].mode);
        EXPECT_EQ(got[i].working_dir, fs::path(expected[i].work));
    }
}

// Files are added from lower to higher priority, 7, then 2, then 1, and nothing is removed. Each
// new search must therefore switch to the newcomer although the earlier entries still exist.
TEST(BackendCandidates, FirstExistingWinsAFolderBeforeASingleFile) {
    zaltor::testing::TempDir dir;
    const fs::path a = dir.path();
    EXPECT_FALSE(zaltor::find_backend(here(), a, "zb").has_value());

    touch(a / kTarget);  // candidate 7
    auto found = zaltor::find_backend(here(), a, "zb");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mode, LaunchMode::onefile);
    EXPECT_EQ(found->working_dir, a);

    touch(a / "binaries" / "backend" / kPlain);  // candidate 2
    found = zaltor::find_backend(here(), a, "zb");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->executable, a / "binaries" / "backend" / kPlain);
    EXPECT_EQ(found->mode, LaunchMode::standalone_legacy);
    EXPECT_EQ(found->working_dir, a / "binaries" / "backend");

    // Any file system entry counts, a folder too.
    fs::create_directories(a / "binaries" / "backend" / kTarget);
    // Place 1 is now a folder and still wins over the file at place 2, which shows in the mode
    // changing from standalone_legacy to standalone.
    found = zaltor::find_backend(here(), a, "zb");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mode, LaunchMode::standalone);
}

TEST(QuotedPath, EscapesAsAStringLiteral) {
    // The NUL case needs its length of 5, or the string would end after "nul". The literals after
    // \x07 and \xff are split because a hex escape takes in each hex digit that follows: "\x07del"
    // would swallow "de".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/opt/app", "\"/opt/app\""},
        {"C:\\Program Files\\Zaltor", "\"C:\\\\Program Files\\\\Zaltor\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07"
         "del\x7f",
         "\"bell\\u{7}del\\u{7f}\""},
        {"café/日本", "\"café/日本\""},
        {"bad\xff"
         "byte",
         "\"bad\\xFFbyte\""},
        {".", "\".\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zaltor::quoted_text(in), out) << in;
}

// Replaces the triple and the naming function to show that names come from the platform passed in
// and not from this build. The suffix goes after the triple, as in zb-x86_64-pc-windows-msvc.exe.
TEST(BackendCandidates, NamesFollowThePlatformsExecutableNaming) {
    zaltor::testing::TestContext windows_like;
    windows_like.platform.target_triple = "x86_64-pc-windows-msvc";
    windows_like.platform.executable_name = [](std::string_view stem) {
        return std::string(stem) + ".exe";
    };
    const auto got = zaltor::backend_candidates(windows_like.platform, "/opt/app", "zb");
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0].executable,
              fs::path("/opt/app/binaries/backend/zb-x86_64-pc-windows-msvc.exe"));
    EXPECT_EQ(got[1].executable, fs::path("/opt/app/binaries/backend/zb.exe"));
    EXPECT_EQ(got[9].executable, fs::path("/opt/app/binaries/zb.exe"));
}

TEST(AppDir, IsTheFolderOfTheRunningExecutable) {
    // Keeps the notices of the lookup out of the test's own output; their text is checked only in
    // the second half.
    testing::internal::CaptureStderr();
    const zaltor::BackendServices context =
        zaltor::resolve_services(here(), zaltor::testing::echo_trace());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.app_dir(), zaltor::testing::running_executable().parent_path());

    // Unknown: the current folder, and no shipped configuration folder.
    zaltor::platform::Platform nowhere = zaltor::platform::os_platform();
    // An empty optional tells the lookup that the running executable's place is not known.
    nowhere.executable_path = [] { return std::optional<fs::path>(); };
    testing::internal::CaptureStderr();
    const zaltor::BackendServices lost =
        zaltor::resolve_services(nowhere, zaltor::testing::echo_trace());
    // The whole of stderr is compared, so one more line would fail the test as surely as a missing
    // one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Edition] edition_manifest.json introuvable, fallback sur Zaltor par defaut\n");
    EXPECT_EQ(lost.app_dir(), fs::path("."));
    EXPECT_FALSE(lost.config_places().app_dir);
}

// Keeps a copy of the options of each call and answers with a fake child whose pid is 4242. The
// returned function captures this object by pointer, so the object must outlive it.
struct RecordedSpawn {
    std::vector<zaltor::platform::SpawnOptions> calls;
    zaltor::platform::Spawner spawner() {
        return [this](const zaltor::platform::SpawnOptions& o) {
            calls.push_back(o);
            return zaltor::Result<std::unique_ptr<zaltor::platform::ChildProcess>>::success(
                std::make_unique<zaltor::testing::FakeChild>(
                    4242, std::make_shared<zaltor::testing::CallLog>()));
        };
    }
};

TEST(LaunchBackend, StartsTheFoundExecutableWithTheEnvironmentInOrderAndNoArguments) {
    zaltor::testing::TempDir dir;
    // This is place 5, a folder layout, so the launch must report the standalone mode and work in
    // "backend" and not in the application folder.
    const fs::path exe = dir.path() / "backend" / kTarget;
    touch(exe);
    RecordedSpawn spawn;
    testing::internal::CaptureStdout();
    // The four values after the base name reach the child as the four variables checked below, in
    // the same order.
    auto child = zaltor::launch_backend(
        here(), {dir.path(), "zb", "TOKEN-abc", "lan", "zaltor_x", "31:4096:zaltor_x"},
        spawn.spawner());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child.value()->pid(), 4242);
    ASSERT_EQ(spawn.calls.size(), 1u);
    const auto& o = spawn.calls[0];
    EXPECT_EQ(o.program, exe);
    EXPECT_TRUE(o.args.empty());
    EXPECT_EQ(o.working_dir, dir.path() / "backend");
    const std::vector<std::pair<std::string, std::string>> env{
        {"ZALTOR_SECURITY_TOKEN", "TOKEN-abc"},
        {"ZALTOR_NETWORK_MODE", "lan"},
        {"ZALTOR_EDITION", "zaltor_x"},
        {"ZALTOR_SHELL", "31:4096:zaltor_x"}};
    // The additions are an ordered list, so a swapped pair fails as well as a missing or extra
    // one.
    EXPECT_EQ(o.env_additions, env);

    const std::string q = zaltor::quoted_path(dir.path());
    EXPECT_EQ(out, "[FastAPI] Repertoire application: " + q +
                       "\n[FastAPI] Mode PRODUCTION (release build)\n"
                       "[FastAPI] Mode STANDALONE detecte: " +
                       zaltor::quoted_path(dir.path() / "backend") +
                       "\n[FastAPI] Lancement backend: " + zaltor::quoted_path(exe) + "\n");
    // The token travels in the environment only. This states the rule by itself, so it still holds
    // if the expected lines above are changed.
    EXPECT_EQ(out.find("TOKEN-abc"), std::string::npos);
}

// Both launches use the same folder. The first finds only place 8; the second adds place 4, which
// comes earlier, so the first file can stay.
TEST(LaunchBackend, ConsoleLinesOfTheLegacyAndSingleFileLayouts) {
    zaltor::testing::TempDir dir;
    RecordedSpawn spawn;
    touch(dir.path() / "binaries" / kTarget);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(zaltor::launch_backend(here(), {dir.path(), "zb", "t", "standard", "e", ""},
                                       spawn.spawner()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[FastAPI] Mode ONEFILE detecte: " +
                       zaltor::quoted_path(dir.path() / "binaries" / kTarget) + "\n"),
              std::string::npos)
        << out;
    // A single file found under "binaries" still works in the application folder.
    EXPECT_EQ(spawn.calls.back().working_dir, dir.path());

    touch(dir.path() / "resources" / "binaries" / "backend" / kPlain);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(zaltor::launch_backend(here(), {dir.path(), "zb", "t", "standard", "e", ""},
                                       spawn.spawner()));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("[FastAPI] Mode STANDALONE (legacy) detecte: " +
                 zaltor::quoted_path(dir.path() / "resources" / "binaries" / "backend") + "\n"),
        std::string::npos)
        << out;
    // The start line printed for the standalone mode above is not printed for the legacy mode.
    EXPECT_EQ(out.find("Lancement backend"), std::string::npos);
}

// The same text is both returned as the error and printed to stderr behind "[ERREUR] ", and the
// spawner is not called when no candidate exists.
TEST(LaunchBackend, NothingInstalledIsTheIntrouvableError) {
    zaltor::testing::TempDir dir;
    RecordedSpawn spawn;
    testing::internal::CaptureStderr();
    auto child = zaltor::launch_backend(here(), {dir.path(), "zb", "t", "standard", "e", ""},
                                        spawn.spawner());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(child);
    const std::string text =
        "Backend introuvable (ni standalone ni onefile) dans " + zaltor::quoted_path(dir.path());
    EXPECT_EQ(child.error(), text);
    EXPECT_NE(err.find("[ERREUR] " + text + "\n"), std::string::npos) << err;
    EXPECT_TRUE(spawn.calls.empty());
}

}  // namespace
