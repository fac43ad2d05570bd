/*
 * Checks the boot trace from the text of one line up to two threads writing at once. The
 * formatting functions are tested on their own; the other tests open a trace under an isolated
 * per-user folder, call truncate and step, then compare the log file with the console echo. The
 * two outputs differ on purpose: the file keeps CR LF and trailing spaces, while the echo carries
 * a [BOOT] tag. On POSIX systems a further test plants folders and links before opening, to see
 * when the log is refused.
 */
#include "startup/boot_trace.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using zaltor::testing::read_file;

TEST(BootTraceFormat, RightAlignsMillisecondsInSevenColumnsAndGrowsPastThem) {
    struct Case {
        std::uint64_t ms;
        const char* line;
    };
    // The number is padded to seven columns, so 42 gets five spaces. Eight digits no longer fit
    // and push the rest of the line right instead of being cut, up to the largest 64-bit value.
    const Case cases[] = {
        {0, "[      0 ms] boot_trace_init\r\n"},
        {42, "[     42 ms] boot_trace_init\r\n"},
        {9999999, "[9999999 ms] boot_trace_init\r\n"},
        {10000000, "[10000000 ms] boot_trace_init\r\n"},
        {18446744073709551615u, "[18446744073709551615 ms] boot_trace_init\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zaltor::format_trace_line(c.ms, "boot_trace_init"), c.line);
    // The first number is the line's own time stamp, the last the duration of the step.
    EXPECT_EQ(zaltor::format_timed_trace_line(1234, "verify_backend_integrity: hash", 17),
              "[   1234 ms] verify_backend_integrity: hash (took 17 ms)\r\n");
    // Tabs, quotes and non-ASCII bytes pass through unescaped.
    EXPECT_EQ(zaltor::format_trace_line(5, "wait: é\t\"x\""), "[      5 ms] wait: é\t\"x\"\r\n");
}

// A trace opened in a per-user folder of its own.
struct OpenTrace {
    // Members are built in this order and destroyed in reverse, so the isolated environment is in
    // place before open runs and outlasts the trace.
    zaltor::testing::IsolatedUserEnv user;
    zaltor::platform::Platform platform = zaltor::platform::os_platform();
    zaltor::BootTrace trace{platform.console};
    OpenTrace() { trace.open(platform, "Zaltor"); }
};

TEST(BootTrace, AppendsToTheFileAndEchoesWithoutTheLineEnd) {
    OpenTrace t;
    const fs::path& path = t.trace.path();
    EXPECT_EQ(path.filename(), "boot.log");
    EXPECT_EQ(path.parent_path().filename(), "logs");
    EXPECT_EQ(path.parent_path().parent_path().filename(), "Zaltor");
    ASSERT_TRUE(fs::is_directory(path.parent_path()));

    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // truncate has to remove it.
    std::ofstream(path) << "line of an earlier run\r\n";
    t.trace.truncate();
    EXPECT_EQ(read_file(path), "");

    CaptureStderr();
    t.trace.step("boot_trace_init");
    t.trace.step("ends with spaces  ");
    t.trace.timed("hash", 3);
    const std::string echo = GetCapturedStderr();

    const std::string file = read_file(path);
    // The first stamp is limited to seven digits because the fixed offset of 13 checked below
    // holds only while the column has not grown.
    const std::regex file_form(
        R"(\[ *\d{1,7} ms\] boot_trace_init\r\n\[ *\d+ ms\] ends with spaces  \r\n\[ *\d+ ms\] hash \(took 3 ms\)\r\n)");
    EXPECT_TRUE(std::regex_match(file, file_form)) << file;
    const std::regex echo_form(
        R"(\[BOOT\] \[ *\d+ ms\] boot_trace_init\n\[BOOT\] \[ *\d+ ms\] ends with spaces\n\[BOOT\] \[ *\d+ ms\] hash \(took 3 ms\)\n)");
    EXPECT_TRUE(std::regex_match(echo, echo_form)) << echo;
    EXPECT_EQ(file.find("boot_trace_init"), 13u);  // "[" + 7 columns + " ms] " before the step
}

TEST(BootTrace, BeforeItIsOpenedALineIsOnlyEchoedAndTheFirstOpeningHolds) {
    zaltor::testing::IsolatedUserEnv user;
    const zaltor::platform::Platform platform = zaltor::platform::os_platform();
    zaltor::testing::RecordedConsole console;
    zaltor::BootTrace trace(console.console());
    trace.step("early");
    EXPECT_TRUE(trace.path().empty());
    trace.open(platform, "Cavrel");
    const fs::path first = trace.path();
    // A second open under another name must change nothing: the path stays, and later lines still
    // go to the first file.
    trace.open(platform, "Dovanne");
    EXPECT_EQ(trace.path(), first);
    EXPECT_EQ(first.parent_path().parent_path().filename(), "Cavrel");
    trace.step("late");
    // The match covers the whole file, so "early" was not kept back and written once the trace
    // opened.
    EXPECT_TRUE(std::regex_match(read_file(first), std::regex(R"(\[ *\d+ ms\] late\r\n)")));
    ASSERT_EQ(console.err().size(), 2u);
    EXPECT_TRUE(console.err()[0].ends_with(" ms] early")) << console.err()[0];
    EXPECT_TRUE(console.out().empty());
}

TEST(BootTrace, AMissingFolderLosesTheLineButNotTheEcho) {
    OpenTrace t;
    const fs::path folder = t.trace.path().parent_path();
    // The folder goes after open, so the trace still holds a path whose writes now fail.
    fs::remove_all(folder);
    CaptureStderr();
    t.trace.truncate();
    t.trace.step("lost");
    const std::string echo = GetCapturedStderr();
    EXPECT_FALSE(fs::exists(folder));
    // Matching the whole capture also shows that the failed truncate and write add no message of
    // their own.
    EXPECT_TRUE(std::regex_match(echo, std::regex(R"(\[BOOT\] \[ *\d+ ms\] lost\n)"))) << echo;
}

#ifndef _WIN32
// The per-user files are the user's own: the log folders must be the user's and closed to
// others, or no log is kept (the start goes on); links planted in them are never followed.
TEST(BootTrace, OnlyAFolderOfTheUsersOwnGetsTheLogAndLinksThereAreNotFollowed) {
    zaltor::testing::IsolatedUserEnv user;
    const zaltor::platform::Platform platform = zaltor::platform::os_platform();
    const fs::path base = user.local_app_data();
    // The victim and the shared folder sit directly under the root, not under base, so clearing
    // base between cases leaves them alone.
    const fs::path victim = user.root() / "thesis.txt";
    std::ofstream(victim) << "my thesis";
    const fs::path shared = user.root() / "shared";  // another user's, open to all
    fs::create_directories(shared / "logs");
    fs::permissions(shared, fs::perms::all);
    fs::permissions(shared / "logs", fs::perms::all);
    // If the linked folder were accepted, truncate would empty the victim through this second
    // link.
    fs::create_symlink(victim, shared / "logs" / "boot.log");
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool logged;
    };
    const Case cases[] = {
        {"the per-user folder a link to a folder open to all",
         [&] { fs::create_directory_symlink(shared, base / "Zaltor"); }, false},
        {"the logs folder open to all",
         [&] {
             fs::create_directories(base / "Zaltor" / "logs");
             fs::permissions(base / "Zaltor" / "logs", fs::perms::all);
         },
         false},
        {"the base folder open to all", [&] { fs::permissions(base, fs::perms::all); }, false},
        {"a folder of another user",
         [&] {
             fs::create_directories(base / "Zaltor");
             // Only root can give a folder to another owner, so an ordinary user's run tests open
             // permissions instead.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown((base / "Zaltor").c_str(), 65534, 65534), 0);
             } else {
                 fs::permissions(base / "Zaltor", fs::perms::all);  // stands in for it
             }
         },
         false},
        {"a base open to all with its sticky bit (the temporary folder)",
         [&] { fs::permissions(base, fs::perms::all | fs::perms::sticky_bit); }, true},
        {"a folder of the user's own", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty base closed to others. remove_all deletes a planted link
        // itself, not the folder it points to.
        fs::remove_all(base);
        fs::create_directories(base);
        fs::permissions(base, fs::perms::owner_all);
        c.plant();
        zaltor::testing::RecordedConsole console;
        zaltor::BootTrace trace(console.console());
        trace.open(platform, "Zaltor");
        // Both calls are made even when the log was refused, since they must then leave the victim
        // untouched.
        trace.truncate();
        trace.step("boot_trace_init");
        EXPECT_EQ(read_file(victim), "my thesis");
        EXPECT_EQ(trace.path().empty(), !c.logged);
        if (!c.logged) {
            ASSERT_FALSE(console.err().empty());
            // The notice has to be the first console line, ahead of the echoed step, and gives the
            // same ownership reason for folders that are merely open to all.
            EXPECT_TRUE(console.err()[0].starts_with("[BOOT] Journal de démarrage désactivé : "))
                << console.err()[0];
            EXPECT_NE(console.err()[0].find("n'appartient pas à l'utilisateur"), std::string::npos);
            continue;
        }
        EXPECT_EQ(fs::status(trace.path().parent_path()).permissions() & fs::perms::all,
                  fs::perms::owner_all);
        // A link planted in the user's own folder is refused, not followed.
        fs::remove(trace.path());
        // The link replaces the log after open succeeded, so checking the folders at opening is
        // not enough: truncate and step must each refuse it when they open the file.
        fs::create_symlink(victim, trace.path());
        trace.truncate();
        trace.step("after");
        EXPECT_EQ(read_file(victim), "my thesis");
        // The link must also survive, not be replaced by a fresh log.
        EXPECT_TRUE(fs::is_symlink(trace.path()));
    }
}

#endif  // the folder rules of POSIX systems; Windows profiles keep other users out

TEST(BootTraceThreads, LinesFromTwoThreadsLandWhole) {
    OpenTrace t;
    t.trace.truncate();
    // Captured only to keep the 400 echoed lines out of the test output.
    CaptureStderr();
    const auto writer = [&t](const std::string& name) {
        for (int i = 0; i < 200; ++i) t.trace.step(name + " step " + std::to_string(i));
    };
    std::thread a(writer, "fastapi_thread: a-side");
    writer("main: b-side with a longer step name");
    // The file is read only after the join, when both writers have finished.
    a.join();
    GetCapturedStderr();
    std::istringstream file(read_file(t.trace.path()));
    // getline removes the LF but leaves the CR, hence the \r at the end. Two lines mixed together
    // would fail the match.
    const std::regex form(
        R"(\[ *\d+ ms\] (fastapi_thread: a-side|main: b-side with a longer step name) step \d+\r)");
    int lines = 0;
    for (std::string line; std::getline(file, line); ++lines) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    }
    // Two writers of 200 steps each: a smaller count would mean lost lines, even if those present
    // are whole.
    EXPECT_EQ(lines, 400);
}

}  // namespace
