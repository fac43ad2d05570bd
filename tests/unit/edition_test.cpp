/*
 * Checks how an edition manifest is parsed, loaded from a folder and turned into catalogue rows.
 * The parsing tests hand text straight to the parser and look at values or error fragments. The
 * loading tests put an edition_manifest.json into a temporary folder and call load_from, which
 * captures both output streams: success is reported on standard output, a fallback on standard
 * error. An unusable manifest is replaced by the fallback edition as a whole, not mixed with it.
 * The last tests cover the marking of the current edition and the edition chosen when services are
 * resolved.
 */
#include "config/edition.h"
#include "startup/context.h"
#include "support/test_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/platform_facts.h"
#include "support/temp_env.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using zaltor::EditionManifest;

// The eight arguments are all strings and are passed on by position, so two swapped ones would
// still compile and merely make the comparison wrong.
EditionManifest fields(std::string id, std::string display_name, std::string short_name,
                       std::string backend_name, std::string appdata_subdir, std::string hkcu_key,
                       std::string install_dir, std::string family) {
    return {id,       display_name, short_name, backend_name, appdata_subdir,
            hkcu_key, install_dir,  family};
}

// Compares field by field so that a failure names the field and the case. A field added to
// EditionManifest goes unchecked until it gets a line here.
void expect_same(const EditionManifest& a, const EditionManifest& b, const std::string& name) {
    EXPECT_EQ(a.id, b.id) << name;
    EXPECT_EQ(a.display_name, b.display_name) << name;
    EXPECT_EQ(a.short_name, b.short_name) << name;
    EXPECT_EQ(a.backend_name, b.backend_name) << name;
    EXPECT_EQ(a.appdata_subdir, b.appdata_subdir) << name;
    EXPECT_EQ(a.hkcu_key, b.hkcu_key) << name;
    EXPECT_EQ(a.install_dir, b.install_dir) << name;
    EXPECT_EQ(a.family, b.family) << name;
}

TEST(EditionManifestParse, UsableFilesTakeTheirValuesAndPerKeyDefaults) {
    struct Case {
        const char* name;
        std::string text;
        EditionManifest expected;
    };
    // Just id and display_name are required, and they may be empty. The other keys get their
    // defaults one by one: backend, folders and registry key fall back to the Zaltor values, while
    // short_name and family become empty.
    const Case cases[] = {
        {"only the required keys", R"({"id": "cavrel", "display_name": "Cavrel"})",
         fields("cavrel", "Cavrel", "", "zaltor_backend", "Zaltor", "Software\\Zaltor", "Zaltor",
                "")},
        {"every key",
         R"({"id": "elvarin", "display_name": "Elvarin Pro", "short_name": "Elv",
             "backend_name": "elv_backend", "appdata_subdir": "Elvarin",
             "hkcu_key": "Software\\Elvarin", "install_dir": "Elvarin Dir", "family": "vertical"})",
         fields("elvarin", "Elvarin Pro", "Elv", "elv_backend", "Elvarin", "Software\\Elvarin",
                "Elvarin Dir", "vertical")},
        {"extra keys of any type are ignored",
         R"({"id": "custom", "display_name": "Ça", "extra": [1, {"x": null}], "n": 3})",
         fields("custom", "Ça", "", "zaltor_backend", "Zaltor", "Software\\Zaltor", "Zaltor", "")},
        {"empty texts are texts", R"({"id": "", "display_name": "", "family": ""})",
         fields("", "", "", "zaltor_backend", "Zaltor", "Software\\Zaltor", "Zaltor", "")},
    };
    for (const auto& c : cases) {
        auto parsed = zaltor::parse_edition_manifest(c.text);
        // Fatal, because the next line reads value(), which is there only after a successful
        // parse.
        ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
        expect_same(parsed.value(), c.expected, c.name);
    }
}

// One bad key spoils the whole manifest, even an optional one or one that would otherwise be
// ignored.
TEST(EditionManifestParse, UnusableFilesAreRejectedAsAWhole) {
    struct Case {
        const char* name;
        std::string text;
        const char* error_part;
    };
    // A null id is reported as a wrong type, not as a missing field. Extra keys may hold anything,
    // yet repeating one is still an error. The byte 0xFF cannot occur in UTF-8, and the malformed
    // case differs from a good manifest by its trailing comma.
    const Case cases[] = {
        {"id missing", R"({"display_name": "Cavrel"})", "missing field `id`"},
        {"display_name missing", R"({"id": "cavrel"})", "missing field `display_name`"},
        {"family a number", R"({"id": "cavrel", "display_name": "Cavrel", "family": 3})",
         "invalid type for `family`"},
        {"id null", R"({"id": null, "display_name": "Cavrel"})", "invalid type for `id`"},
        {"hkcu_key an object", R"({"id": "a", "display_name": "A", "hkcu_key": {}})",
         "invalid type for `hkcu_key`"},
        {"key twice", R"({"id": "cavrel", "display_name": "A", "display_name": "B"})",
         "duplicate key"},
        {"extra key twice", R"({"id": "cavrel", "display_name": "A", "x": 1, "x": 2})",
         "duplicate key"},
        {"invalid UTF-8", "{\"id\": \"cavrel\", \"display_name\": \"\xFF\"}", "UTF-8"},
        {"not an object", R"(["id", "display_name"])", "object"},
        {"malformed", R"({"id": "cavrel", "display_name": "Cavrel",})", "parse error"},
    };
    for (const auto& c : cases) {
        auto parsed = zaltor::parse_edition_manifest(c.text);
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_NE(parsed.error().find(c.error_part), std::string::npos)
            << c.name << ": " << parsed.error();
    }
}

struct LoadOutcome {
    EditionManifest edition;
    std::string out;
    std::string err;
};

LoadOutcome load_from(const std::filesystem::path& folder) {
    // Both captures open before the call and both are read after it, so each outcome carries the
    // text of exactly one load. A capture left open would clash with the next call.
    CaptureStdout();
    CaptureStderr();
    EditionManifest e = zaltor::load_edition(zaltor::platform::os_platform().files,
                                             zaltor::platform::os_platform().console, folder);
    std::string out = GetCapturedStdout();
    return {e, out, GetCapturedStderr()};
}

TEST(EditionLoad, ReportsTheOutcomeOnTheRightStream) {
    zaltor::testing::TempDir dir;
    const auto manifest = dir.path() / "edition_manifest.json";
    const auto fallback = zaltor::fallback_edition();

    // The manifest has not been created yet; the path above is just a name.
    auto missing = load_from(dir.path());
    expect_same(missing.edition, fallback, "missing");
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "[Edition] edition_manifest.json introuvable, fallback sur Zaltor par defaut\n");

    // The unnamed stream closes at the end of this statement, so the load below reads a finished
    // file.
    std::ofstream(manifest)
        << R"({"id": "cavrel", "display_name": "Cavrel", "family": "vertical"})";
    auto good = load_from(dir.path());
    EXPECT_EQ(good.edition.id, "cavrel");
    EXPECT_EQ(good.out, "[Edition] Profil charge : Cavrel (cavrel)\n");
    EXPECT_EQ(good.err, "");

    std::ofstream(manifest, std::ios::trunc)
        << R"({"id": "cavrel", "display_name": "Cavrel", "family": 1})";
    auto bad = load_from(dir.path());
    // id and display_name are valid in this file, yet neither survives: a number for family sends
    // the whole edition back to the fallback.
    expect_same(bad.edition, fallback, "family a number");
    EXPECT_EQ(bad.out, "");
    // The start and the end of the message are fixed; the parser's own wording between them is
    // left open.
    EXPECT_EQ(bad.err.rfind("[Edition] Parsing JSON echoue : ", 0), 0u) << bad.err;
    EXPECT_TRUE(bad.err.ends_with(", fallback Zaltor\n")) << bad.err;
}

TEST(EditionLoad, BadFilesFallBackWithTheReadMessageAndNeverBlock) {
    zaltor::testing::TempDir dir;
    const auto manifest = dir.path() / "edition_manifest.json";
    // Starts the messages for failures before parsing. Which prefix a case expects tells at what
    // step it must be refused.
    const std::string read_prefix = "[Edition] Lecture " + manifest.string() + " impossible : ";
    // The old entry is removed first because its kind changes from case to case: a file stream
    // could not open a path where a folder from the previous case still stands.
    const auto make = [&](const std::function<void()>& create) {
        std::filesystem::remove_all(manifest);
        create();
    };
    struct Case {
        const char* name;
        std::function<void()> create;
        std::string expected_prefix;
    };
    // The nested case is 1000000 bytes long and passes the reading step, to be refused by the
    // parser. The huge one, 8388608 bytes of blanks, is refused while reading. Binary data also
    // fails at reading, before any JSON is looked at.
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(manifest); }, read_prefix},
        {"huge", [&] { std::ofstream(manifest) << std::string(8 * 1024 * 1024, ' '); },
         read_prefix},
        {"binary",
         [&] {
             // The literal is split because the E after \x7F would be taken as another hex digit.
             // The length 8 is given since the data contains a zero byte, where a plain C string
             // would end.
             std::ofstream(manifest) << std::string(
                 "\x7F"
                 "ELF\xFF\xFE\x00\x01",
                 8);
         },
         read_prefix},
        {"deeply nested",
         [&] { std::ofstream(manifest) << std::string(500000, '[') << std::string(500000, ']'); },
         "[Edition] Parsing JSON echoue : "},
        {"unreadable",
         [&] {
             // The file is written before its permissions are taken away, as it could not be
             // opened afterwards. Its content is valid, so where permissions do not stop reading
             // the case expects a normal load instead.
             std::ofstream(manifest) << R"({"id": "x", "display_name": "X"})";
             std::filesystem::permissions(manifest, std::filesystem::perms::none);
         },
         zaltor::testing::permissions_stop_reading() ? read_prefix : "[Edition] Profil charge"},
    };
    // Copied into a vector so that the FIFO case can be added where the system supports it.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (zaltor::testing::has_fifos()) {
        // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader
        // that opened it plainly would hang the test instead of failing it.
        all.push_back(
            {"a FIFO", [&] { ASSERT_TRUE(zaltor::testing::make_fifo(manifest)); }, read_prefix});
    }
    for (const auto& c : all) {
        make(c.create);
        auto outcome = load_from(dir.path());
        // Success leaves its text on standard output and a fallback leaves that stream empty, so
        // whichever one holds the message is picked.
        const std::string& message = outcome.out.empty() ? outcome.err : outcome.out;
        EXPECT_EQ(message.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << message;
        if (c.expected_prefix != "[Edition] Profil charge") {
            expect_same(outcome.edition, zaltor::fallback_edition(), c.name);
            EXPECT_TRUE(message.ends_with(", fallback Zaltor\n")) << c.name << ": " << message;
        }
    }
}

TEST(EditionCatalogue, MarksTheCurrentRowAndAlwaysReportsTheGeneralistColour) {
    auto current =
        zaltor::parse_edition_manifest(R"({"id": "cavrel", "display_name": "Cavrel"})").value();
    const auto rows = zaltor::known_editions(current);
    // Fatal, because the loop below uses the row index on two arrays of seven entries.
    ASSERT_EQ(rows.size(), 7u);
    const char* ids[] = {"zaltor",   "zaltor_essential", "cavrel", "dovanne",
                         "brenwick", "elvarin",          "fortane"};
    // In step with the ids above: position 2 in both arrays belongs to cavrel, the row expected to
    // be current.
    const char* colours[] = {"#0F3474", "#3B6BC7", "#A0522D", "#2C3E50",
                             "#2D5F3F", "#16A085", "#7C1F2E"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].accent_color_hex, colours[i]);
        EXPECT_EQ(rows[i].is_current, i == 2) << ids[i];
    }
    EXPECT_EQ(rows[1].display_name, "Zaltor Essential");
    EXPECT_EQ(rows[1].family, "free");

    const auto info = zaltor::current_edition_info(current);
    EXPECT_EQ(info.id, "cavrel");
    EXPECT_EQ(info.family, "");  // the manifest gave none: not the catalogue's "vertical"
    // The cavrel row has its own colour, #A0522D, but the current edition's info carries the
    // colour of the first row, zaltor.
    EXPECT_EQ(info.accent_color_hex, "#0F3474");
    EXPECT_TRUE(info.is_current);
    // Compares the whole text, so the order of the keys counts too. It is not alphabetical, so a
    // JSON type that sorts its keys would fail here.
    EXPECT_EQ(
        zaltor::to_json(info).dump(),
        R"({"id":"cavrel","display_name":"Cavrel","family":"","accent_color_hex":"#0F3474","is_current":true})");

    // An id that matches no row leaves the catalogue without a current one; no row is marked in
    // its place.
    auto custom = current;
    custom.id = "custom";
    for (const auto& row : zaltor::known_editions(custom)) EXPECT_FALSE(row.is_current);
    auto upper = current;
    upper.id = "Cavrel";  // compared byte for byte
    for (const auto& row : zaltor::known_editions(upper)) EXPECT_FALSE(row.is_current);
}

TEST(EditionCurrent, IsTheFallbackBesideTheTestProgram) {
    // The test program's folder holds no manifest.
    CaptureStderr();
    // The capture is already open because resolving the services loads the edition, which reports
    // the missing manifest on standard error.
    const zaltor::platform::Platform platform = zaltor::platform::os_platform();
    const zaltor::BackendServices context =
        zaltor::resolve_services(platform, zaltor::testing::echo_trace());
    GetCapturedStderr();
    expect_same(context.edition, zaltor::fallback_edition(), "current");
    // Unlike the cavrel manifest above, the fallback edition brings a family of its own.
    EXPECT_EQ(zaltor::current_edition_info(context.edition).family, "generalist");
    EXPECT_TRUE(zaltor::known_editions(context.edition)[0].is_current);
}

}  // namespace
