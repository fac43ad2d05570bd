// The commands that need no backend: files, language, token, editions, relaunch, and the
// table's own rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/security_token.h"
#include "backend/window_events.h"
#include "commands/command_handler.h"
#include "config/config_store.h"
#include "config/edition.h"
#include "support/fake_shell.h"
#include "support/platform_facts.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one command gave back: its reply, and the text it wrote to standard output while it ran.
struct Outcome {
    shell::CommandReply reply;
    std::string printed;
};

// The test program's context: the fallback edition, the real platform.
const BackendServices& test_context() {
    // Built on the first call and then shared by every test that asks for it, so it is handed out
    // as const; a test that needs other settings makes its own TestContext.
    static const testing::TestContext test;
    return test.context;
}

// Runs one command against the shared context with standard output captured. The capture ends only
// after the command returns, so a command that leaves by an exception cannot go through here; the
// relaunch test captures for itself for that reason.
Outcome run(shell::App& app, const std::string& command, const json& args) {
    ::testing::internal::CaptureStdout();
    auto reply = handle_command(test_context(), app, command, args);
    return {reply, ::testing::internal::GetCapturedStdout()};
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces earlier content. The stream is a temporary, so it is flushed and closed by the end of
// the statement and the command under test sees the whole file.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// GoogleTest builds a new fixture for each test, so the managed state, the relaunch count and the
// folder's files do not carry over from one test to the next.
class CommandsLocal : public ::testing::Test {
  protected:
    testing::FakeApp app_;
    testing::TempDir dir_;
};

TEST_F(CommandsLocal, ReadTextFileRepliesWithTheTextOrTheSystemsReason) {
    const fs::path text = dir_.path() / "notes é.txt";
    put(text, "Échantillon d'été\n");  // 20 bytes, 17 characters
    const fs::path binary = dir_.path() / "raw.bin";
    // The bytes FF and FE occur nowhere in valid UTF-8, so the two good letters before them do not
    // save the file from being refused.
    put(binary, std::string("ok\xff\xfe", 4));
    const fs::path empty = dir_.path() / "empty.txt";
    put(empty, "");
    // The text for opening a folder as a file is asked of the platform, not spelled out here,
    // because it depends on the system.
    const std::string folder_text = test_context().platform.environment.folder_as_file_error_text();
    struct Case {
        fs::path path;
        std::optional<std::string> text;  // nothing: fails with `reason`
        std::string reason = {};
    };
    const Case cases[] = {
        {text, "Échantillon d'été\n"},
        {empty, ""},
        {binary, std::nullopt, "stream did not contain valid UTF-8"},
        {dir_.path() / "missing.txt", std::nullopt,
         testing::system_error_for(testing::SystemFault::missing_file)},
        {dir_.path(), std::nullopt, folder_text},
    };
    for (const auto& c : cases) {
        auto [reply, printed] = run(app_, "read_text_file", {{"path", c.path.string()}});
        // The whole output is compared, so an extra line fails the test as surely as a missing
        // one. The size reported is in bytes: an é adds two.
        std::string first = "[Command] read_text_file: " + c.path.string() + "\n";
        if (c.text) {
            ASSERT_TRUE(reply.ok) << c.path << ": " << reply.error;
            EXPECT_EQ(reply.value, *c.text);
            EXPECT_EQ(printed,
                      first + "  ✅ File read: " + std::to_string(c.text->size()) + " bytes\n");
        } else {
            ASSERT_FALSE(reply.ok) << c.path;
            EXPECT_EQ(reply.error, "Failed to read file: " + c.reason);
            EXPECT_EQ(printed, first + "  ❌ Error reading file: " + c.reason + "\n");
        }
    }
}

TEST_F(CommandsLocal, ReadTextFileRefusesOnlyATextLongerThanThePageHoldsAsOneString) {
    // An engine whose longest string is 6 UTF-16 code units: é takes one (two bytes), 😀 two
    // (four bytes), 한 one (three bytes).
    testing::TestContext test;
    // The limit is lowered so that tiny files reach it. This is done on a context of the test's
    // own, as the shared one serves the other tests.
    test.platform.longest_page_string = 6;
    const std::string too_long =
        "file too large: its text is longer than the page can hold as one string (6 UTF-16 "
        "code units at most)";
    struct Case {
        const char* name;
        std::string content;
        bool read;
    };
    // The byte count alone settles only part of this. A UTF-16 unit takes at most three bytes of
    // UTF-8, so 19 bytes must exceed 6 units, yet four 😀 are only 16 bytes and still too long at 8
    // units, while six 한 fit with 18 bytes.
    const Case cases[] = {
        {"six ASCII characters", "abcdef", true},
        {"seven ASCII characters", "abcdefg", false},
        {"twelve bytes, six units", "éééééé", true},
        {"eighteen bytes, six units", "한한한한한한", true},
        {"nineteen bytes: more than three bytes a unit", "한한한한한한a", false},
        {"three characters beyond U+FFFF", "😀😀😀", true},
        {"four characters beyond U+FFFF", "😀😀😀😀", false},
    };
    for (const auto& c : cases) {
        const fs::path file = dir_.path() / "text.txt";
        put(file, c.content);
        ::testing::internal::CaptureStdout();
        // Called directly and not through run, which would use the shared context and its own
        // limit.
        auto reply =
            handle_command(test.context, app_, "read_text_file", {{"path", file.string()}});
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply.ok, c.read) << c.name;
        // The value is read as a string only on success; either way one comparison shows the text
        // or the error that came back.
        const std::string got = reply.ok ? reply.value.get<std::string>() : reply.error;
        EXPECT_EQ(got, c.read ? c.content : "Failed to read file: " + too_long) << c.name;
    }
}

TEST_F(CommandsLocal, ATextThatCannotFitIsRefusedPieceByPieceWithoutBeingHeld) {
    // Pieces are counted; a whole read of a file the page cannot hold is a fault.
    testing::TestContext test;
    const platform::Files os_files = test.platform.files;
    int whole_reads = 0, pieces = 0;
    test.platform.files.read_regular_file = [&](const fs::path& path, std::size_t max) {
        ++whole_reads;
        return os_files.read_regular_file(path, max);
    };
    test.platform.files.read_regular_file_in_pieces = [&](const fs::path& path,
                                                          const platform::PieceTaker& take) {
        return os_files.read_regular_file_in_pieces(path, [&](std::string_view piece) {
            ++pieces;
            return take(piece);
        });
    };
    const std::size_t piece = platform::file_piece_bytes;
    // "€" is three bytes and one unit: pieces end inside its sequences.
    const std::size_t euros = piece / 3 + 2;
    std::string euro_text;
    for (std::size_t i = 0; i < euros; ++i) euro_text += "€";
    struct Case {
        const char* name;
        std::string content;
        std::size_t longest;
        bool read;
        int most_pieces;  // of the count before the reading
        std::string reason = {};
    };
    const Case cases[] = {
        {"ASCII of one and a half pieces, room for half of one", std::string(3 * piece / 2, 'a'),
         piece / 2, false, 1},
        {"euros that just fit", euro_text, euros, true, 2},
        {"euros one unit too many", euro_text, euros - 1, false, 2},
        {"not UTF-8, short enough in units", std::string(6, '\x80'), 3, false, 1,
         "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        test.platform.longest_page_string = c.longest;
        const fs::path file = dir_.path() / "large.txt";
        put(file, c.content);
        whole_reads = pieces = 0;
        ::testing::internal::CaptureStdout();
        auto reply =
            handle_command(test.context, app_, "read_text_file", {{"path", file.string()}});
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply.ok, c.read) << c.name << ": " << reply.error;
        EXPECT_LE(pieces, c.most_pieces) << c.name;
        if (c.read) {
            EXPECT_EQ(reply.value.get<std::string>(), c.content) << c.name;
        } else if (c.reason.empty()) {
            EXPECT_EQ(whole_reads, 0) << c.name;
            EXPECT_EQ(reply.error,
                      "Failed to read file: file too large: its text is longer than the page can "
                      "hold as one string (" +
                          std::to_string(c.longest) + " UTF-16 code units at most)")
                << c.name;
        } else {
            EXPECT_EQ(reply.error, "Failed to read file: " + c.reason) << c.name;
        }
    }
}

TEST_F(CommandsLocal, WriteTextFileReplacesTheWholeFileAndCreatesNoFolder) {
    const fs::path existing = dir_.path() / "existing.txt";
    put(existing, "an older and much longer content");
    const std::string folder_text = test_context().platform.environment.folder_as_file_error_text();
    struct Case {
        fs::path path;
        std::string content;
        std::string failure;  // empty: succeeds
    };
    // The order matters for existing.txt: "court" is shorter than the content before it, so a
    // write that did not truncate would leave a tail, and the empty text must then clear what
    // "court" left.
    const Case cases[] = {
        {dir_.path() / "new.txt", "données: α β γ", ""},
        {existing, "court", ""},
        {existing, "", ""},
        {dir_.path() / "no-such-folder" / "file.txt", "x",
         testing::system_error_for(testing::SystemFault::missing_folder)},
        {dir_.path(), "x", folder_text},
    };
    for (const auto& c : cases) {
        auto [reply, printed] =
            run(app_, "write_text_file", {{"path", c.path.string()}, {"content", c.content}});
        // The size is that of the UTF-8 text: "données: α β γ" has 14 characters and is announced
        // as 18 bytes.
        std::string first = "[Command] write_text_file: " + c.path.string() + " (" +
                            std::to_string(c.content.size()) + " bytes)\n";
        if (c.failure.empty()) {
            ASSERT_TRUE(reply.ok) << c.path << ": " << reply.error;
            EXPECT_TRUE(reply.value.is_null());
            EXPECT_EQ(printed, first + "  ✅ File written successfully\n");
            EXPECT_EQ(slurp(c.path), c.content);
        } else {
            ASSERT_FALSE(reply.ok) << c.path;
            EXPECT_EQ(reply.error, "Failed to write file: " + c.failure);
            EXPECT_EQ(printed, first + "  ❌ Error writing file: " + c.failure + "\n");
        }
    }
    // The failed write must not have made the parent folder on its way.
    EXPECT_FALSE(fs::exists(dir_.path() / "no-such-folder"));
}

TEST_F(CommandsLocal, LanguageIsStoredUnvalidatedAndReadBackByAFullLoad) {
    testing::IsolatedUserEnv user;
    auto set = run(app_, "set_app_language", {{"language", "de"}});
    ASSERT_TRUE(set.reply.ok) << set.reply.error;
    EXPECT_TRUE(set.reply.value.is_null());
    // rfind with position 0 tests for a prefix, so whatever is printed after the first line is
    // left open.
    EXPECT_EQ(set.printed.rfind("[Command] set_app_language: de\n", 0), 0u) << set.printed;
    EXPECT_EQ(load_config(test_context().platform, test_context().config_places()).language, "de");
    // Looks at the raw file as well as the loaded value, which also fixes the key's name and the
    // space after the colon.
    EXPECT_NE(slurp(config_path(test_context().platform.environment, "Zaltor"))
                  .find("\"language\": \"de\""),
              std::string::npos);

    auto get = run(app_, "get_app_language", json::object());
    ASSERT_TRUE(get.reply.ok);
    EXPECT_EQ(get.reply.value, "de");
}

TEST_F(CommandsLocal, FixedRepliesAndUnknownNames) {
    // The token has to be managed by the app before the loop, since get_security_token is expected
    // to reply with it.
    app_.state().manage(std::make_shared<SecurityToken>(SecurityToken{"the-token"}));
    struct Case {
        std::string command;
        json args;
        bool ok;
        json value;
        std::string error = {};
    };
    // Names match by exact case, and the empty name leaves two spaces in its error. The null value
    // in the failing cases is not compared.
    const Case cases[] = {
        {"is_dev_mode", json::array({1, 2}), true, false},  // no arguments: anything goes
        {"get_security_token", nullptr, true, "the-token"},
        {"switch_edition",
         {{"editionId", "cavrel"}},
         false,
         nullptr,
         "switch_edition non disponible en mode release"},
        {"Read_Text_File",
         {{"path", "/etc/hostname"}},
         false,
         nullptr,
         "command Read_Text_File not found"},
        {"", json::object(), false, nullptr, "command  not found"},
        // The splash page's close request is no command of the front end.
        {"close_window", json::object(), false, nullptr, "command close_window not found"},
    };
    for (const auto& c : cases) {
        auto [reply, printed] = run(app_, c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.command;
        if (c.ok) {
            EXPECT_EQ(reply.value, c.value) << c.command;
        }
        // Checked for successes too: their expected error is the default empty string.
        EXPECT_EQ(reply.error, c.error) << c.command;
        EXPECT_EQ(printed, "") << c.command;
    }
}

TEST_F(CommandsLocal, EditionCommandsDescribeTheCatalogueAndTheCurrentEdition) {
    auto list = run(app_, "list_known_editions", json::object()).reply;
    ASSERT_TRUE(list.ok);
    ASSERT_TRUE(list.value.is_array());
    ASSERT_EQ(list.value.size(), 7u);
    int current = 0;
    for (const auto& e : list.value) {
        for (const char* key : {"id", "display_name", "family", "accent_color_hex"})
            EXPECT_TRUE(e.at(key).is_string()) << key;
        // Counts the entries marked current. The bound further down accepts none, for a current
        // edition that is not in the list.
        current += e.at("is_current").get<bool>() ? 1 : 0;
    }
    auto info = run(app_, "current_edition_info", json::object()).reply;
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.value.at("is_current"), true);
    EXPECT_EQ(info.value.at("id"), current_edition_info(test_context().edition).id);
    EXPECT_LE(current, 1);
    // The page receives the keys in the record's order, not sorted.
    const std::string first = list.value.at(0).dump();
    // Cutting at the first comma leaves the opening brace and the first pair. With sorted keys the
    // text would begin with accent_color_hex instead.
    EXPECT_EQ(first.substr(0, first.find(',')), R"({"id":"zaltor")");
    EXPECT_LT(first.find("\"display_name\""), first.find("\"accent_color_hex\""));
    EXPECT_LT(first.find("\"accent_color_hex\""), first.find("\"is_current\""));
}

TEST_F(CommandsLocal, RelaunchPrintsStartsTheShellAnewAndEndsWithStatusZero) {
    ::testing::internal::CaptureStdout();
    try {
        handle_command(test_context(), app_, "relaunch_app", json::object());
        ADD_FAILURE() << "relaunch_app returned";
    } catch (const testing::ExitCalled& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[Command] relaunch_app\n[App] Fermeture demandée - arrêt du backend...\n");
    EXPECT_EQ(app_.relaunches, 1);
}

// The page's unsaved work is asked about first: the relaunch goes on from the close the page
// allows (close_requested with the relaunch way), and nothing stops meanwhile.
TEST_F(CommandsLocal, RelaunchFirstAsksThePageAndGoesOnFromItsClose) {
    auto main = app_.window("main");
    main->page_can_be_asked = true;
    ::testing::internal::CaptureStdout();
    auto reply = handle_command(test_context(), app_, "relaunch_app", json::object());
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Command] relaunch_app\n");
    EXPECT_EQ(main->calls(), std::vector<std::string>{"request_close:relaunch"});
    EXPECT_EQ(app_.relaunches, 0);

    shell::WindowEvent allowed{shell::WindowEventKind::close_requested};
    allowed.way = shell::CloseWay::relaunch;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
        on_window_event(test_context(), app_, *main, allowed);
        ADD_FAILURE() << "the close returned";
    } catch (const testing::ExitCalled& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[App] Fermeture demandée - arrêt du backend...\n");
    EXPECT_EQ(app_.relaunches, 1);
}

}  // namespace
}  // namespace zaltor
