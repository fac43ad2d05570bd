// What the shell makes of a page's downloads, drops and context menu, before any engine is
// involved: the name offered for saving, the outcome's event and line, the dropped paths'
// payload, and the context-menu items kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/page/context_menu_policy.h"
#include "platform/page/downloads.h"
#include "platform/page/dropped_files.h"
#include "platform/util/utf8_path.h"

namespace zaltor::shell {
namespace {

// Only the part after the last slash or backslash counts. Control bytes are removed, characters
// such as ? : * each become an underscore, and leading dots and trailing dots or spaces go. When
// nothing is left, or the bytes are not valid UTF-8, the name is "download".
TEST(Downloads, TheSuggestedNameBecomesAPlainFileName) {
    struct Case {
        std::string suggested;
        std::string name;
    };
    // "dir/" has nothing after its slash and ".." is all dots, so both fall back to "download".
    // The literal holding \x01 is split in two because a hex escape takes every hex digit after
    // it: "\x01c" would be the single byte 0x1c.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"C:\\Users\\me\\evil.bat", "evil.bat"},
        {"/etc/passwd", "passwd"},
        {".bashrc", "bashrc"},
        {"..", "download"},
        {"", "download"},
        {"dir/", "download"},
        {"name. . ", "name"},
        {"a\nb\x01"
         "c\x7f.txt",
         "abc.txt"},
        {"what?<is>:\"this\"|*.csv", "what__is___this___.csv"},
        {"r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
        {"bad\xFF.txt", "download"},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(Downloads, ALongNameIsCutOnACharacterAndKeepsItsExtension) {
    const std::string long_stem(300, 'a');
    // 300 + 4 bytes exceed the limit of 255, so the stem is what shrinks: 251 + 4 = 255.
    EXPECT_EQ(safe_download_name(long_stem + ".pdf"), std::string(251, 'a') + ".pdf");
    // With no extension to keep, the stem may fill all 255 bytes.
    EXPECT_EQ(safe_download_name(long_stem), std::string(255, 'a'));
    // Two-byte characters: 255 bytes would split one.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    const std::string cut = safe_download_name(accents);
    // The 400 bytes are cut to 127 whole characters, 254 bytes; byte 255 would be the first half
    // of the 128th.
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut.substr(252), "\xC3\xA9");
}

TEST(Downloads, EachOutcomeHasItsEventAndItsLine) {
    using K = DownloadOutcome::Kind;
    struct Case {
        DownloadOutcome outcome;
        nlohmann::json payload;
        std::string line;
    };
    // Each outcome lists kind, name, path and error. An empty path or error must be absent from
    // the payload, not sent as an empty string.
    const Case cases[] = {
        {{K::saved, "r.pdf", "/home/me/Downloads/r.pdf", ""},
         {{"outcome", "saved"}, {"name", "r.pdf"}, {"path", "/home/me/Downloads/r.pdf"}},
         "[App] Téléchargement enregistré : /home/me/Downloads/r.pdf"},
        {{K::cancelled, "r.pdf", "", ""},
         {{"outcome", "cancelled"}, {"name", "r.pdf"}},
         "[App] Téléchargement annulé : r.pdf"},
        {{K::failed, "r.pdf", "", "No space left on device"},
         {{"outcome", "failed"}, {"name", "r.pdf"}, {"error", "No space left on device"}},
         "[App] Echec du téléchargement de r.pdf : No space left on device"},
    };
    for (const Case& c : cases) {
        // Comparing parsed values leaves key order and spacing free, yet an extra or missing key
        // still fails.
        EXPECT_EQ(nlohmann::json::parse(download_event_payload(c.outcome)), c.payload);
        EXPECT_EQ(download_report_line(c.outcome), c.line);
    }
    // A path that is no valid UTF-8 still gives a JSON text the page can read.
    const std::string odd = download_event_payload({K::saved, "x", "/tmp/\xFF", ""});
    // The byte 0xFF never occurs in UTF-8, and nlohmann's dump throws on such text by default, so
    // the payload has to deal with it before or while serializing.
    EXPECT_TRUE(nlohmann::json::accept(odd)) << odd;
}

TEST(DroppedFiles, ThePayloadIsTheArrayOfAbsolutePaths) {
    // Absolute on this platform ("/..." here, "C:\\..." on Windows).
    const auto absolute = [](std::string_view name) {
        // Nothing is created on disk; only the form of the path matters here.
        return path_to_utf8(std::filesystem::temp_directory_path() / path_from_utf8(name));
    };
    const std::string spaced = absolute("a b.txt");
    // The name holds quotes and a backslash followed by the letter n, not a newline, so it comes
    // back intact only if the payload escapes it.
    const std::string quoted = absolute("\"q\" \\n");
    const std::string accented = absolute("\xC3\xA9t\xC3\xA9.txt");
    // Five entries go in and three come out: the relative and the empty one are dropped, the
    // others keep their order.
    EXPECT_EQ(
        nlohmann::json::parse(dropped_files_payload({spaced, "relative/x", "", quoted, accented})),
        nlohmann::json({spaced, quoted, accented}));
    // Compared as raw text: no paths must give an empty array, not null.
    EXPECT_EQ(dropped_files_payload({}), "[]");
}

TEST(ContextMenu, OnlyEditingItemsAreKeptWithSeparatorsBetweenTheirGroups) {
    using I = ContextItem;
    struct Case {
        const char* what;
        std::vector<I> items;
        // Indexes into items, in menu order, not the items themselves.
        std::vector<std::size_t> kept;
    };
    // A separator stays only between two kept items. In "text field", 4 stays because select_all
    // follows, while 6 has only a dropped item after it. In "misspelt word", 2 and 5 become
    // neighbours once 3 and 4 are dropped, and only the later one is kept.
    const Case cases[] = {
        {"page background: back, forward, stop, reload",
         {I::other, I::other, I::other, I::other},
         {}},
        {"link: open, open in new window, download, copy address",
         {I::other, I::other, I::other, I::other},
         {}},
        {"text field",
         {I::cut, I::copy, I::paste, I::delete_selection, I::separator, I::select_all, I::separator,
          I::other},
         {0, 1, 2, 3, 4, 5}},
        {"misspelt word",
         {I::spelling_guess, I::spelling_guess, I::separator, I::other, I::other, I::separator,
          I::cut, I::copy, I::paste},
         {0, 1, 5, 6, 7, 8}},
        {"no guesses", {I::no_spelling_guesses, I::separator, I::paste}, {0, 1, 2}},
        {"selection on a link",
         {I::other, I::other, I::separator, I::copy, I::separator, I::other},
         {3}},
        {"separators only", {I::separator, I::separator}, {}},
        {"plain-text paste", {I::paste, I::paste_as_plain_text}, {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(kept_context_items(c.items), c.kept) << c.what;
}

// Names match whole and case-sensitively: "Cut" and "copyLinkLocation" are not "cut" and "copy".
// Unknown or empty names become other, which kept_context_items drops.
TEST(ContextMenu, NamedItemsAreKnownByTheirUnlocalizedNamesOnly) {
    using I = ContextItem;
    struct Case {
        std::string name;
        I item;
    };
    const Case cases[] = {
        {"cut", I::cut},
        {"copy", I::copy},
        {"paste", I::paste},
        {"pasteAsPlainText", I::paste_as_plain_text},
        {"selectAll", I::select_all},
        {"spellCheck", I::spelling_guess},
        {"separator", I::separator},
        {"back", I::other},
        {"reload", I::other},
        {"saveAs", I::other},
        {"print", I::other},
        {"inspectElement", I::other},
        {"openLinkInNewWindow", I::other},
        {"copyLinkLocation", I::other},
        {"custom", I::other},
        {"Cut", I::other},
        {"", I::other},
    };
    for (const Case& c : cases) EXPECT_EQ(context_item_named(c.name), c.item) << c.name;
}

}  // namespace
}  // namespace zaltor::shell
