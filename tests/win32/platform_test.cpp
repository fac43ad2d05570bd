// The Windows operating-system layer: registry, files (atomic replacement, leftovers of
// interrupted writes, links, failed replacements), randomness, command-line quoting, console
// lines.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/os/os_services.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/win32/command_line.h"
#include "platform/win32/digest.h"
#include "platform/win32/wide.h"
#include "support/temp_env.h"
#include "win32_test_util.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;
using platform::win32::widen;

// A registry key of this test alone, under HKEY_CURRENT_USER, removed afterwards.
class RegistryTest : public ::testing::Test {
  protected:
    // Only the name is made here; the key comes into being with the first write. The process id
    // and six random digits keep simultaneous runs, and the tests of one run, apart.
    void SetUp() override {
        std::array<std::uint8_t, 6> bytes{};
        platform::secure_random_bytes(bytes);
        key_ = "Software\\ZaltorTests\\registry-" + std::to_string(::GetCurrentProcessId());
        // Takes the low four bits of each byte as one hex digit: 0xA7 gives "7".
        for (auto b : bytes) key_ += "0123456789abcdef"[b % 16];
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, widen(key_)->c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\ZaltorTests");  // only when empty
    }
    // Writes a value straight through the registry API, with a type and a byte count that the
    // platform's own writer need not produce. The key is created by the first call and merely
    // opened by later ones, so several values can share it.
    void set_raw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, widen(key_)->c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    // Path below HKEY_CURRENT_USER in UTF-8; it is widened for each direct API call.
    std::string key_;
};

TEST_F(RegistryTest, AccentedTextRoundTripsAsUtf16RegSz) {
    // Written through the platform layer, then read once with the bare API and once with the
    // platform's reader, so that an error made alike in writing and reading cannot cancel itself
    // out.
    ASSERT_TRUE(platform::write_user_text(key_, "language", "Français").ok());

    // Stored as REG_SZ in UTF-16, as any other program reads it.
    wchar_t stored[64] = {};
    // Counted in bytes, not characters: the room available on the way in, the size of the value on
    // the way out.
    DWORD size = sizeof stored;
    DWORD type = 0;
    // RRF_RT_ANY lets a value of any type through, so that a wrong type shows up in the check of
    // `type` below rather than as a failed call.
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, widen(key_)->c_str(), L"language", RRF_RT_ANY,
                             &type, stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(stored), L"Fran\u00e7ais");

    auto reader = platform::open_user_key_for_read(key_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->read_text("language"), "Français");
    EXPECT_EQ(reader->read_text("LANGUAGE"), "Français");  // names ignore case
    // A missing value is nullopt, distinct from a value that holds empty text.
    EXPECT_EQ(reader->read_text("missing"), std::nullopt);

    // The shorter text must replace the longer one entirely, with nothing of "Français" left after
    // "en".
    ASSERT_TRUE(platform::write_user_text(key_, "language", "en").ok());
    EXPECT_EQ(platform::open_user_key_for_read(key_)->read_text("language"), "en");
}

TEST_F(RegistryTest, OnlyTextTypesReadAsText) {
    const DWORD number = 7;
    // The literal adds its own zero after the one written at the end, giving the double zero that
    // closes a REG_MULTI_SZ. Read as text, the two strings are joined by a line feed, with none
    // after the last.
    const wchar_t multi[] = L"un\0deux\0";
    const wchar_t expand[] = L"%TEMP%\\x";
    // Four bytes and no closing zero, which the registry stores as given. The reader has to go by
    // the stored size, as a search for the zero would run past the data.
    const wchar_t unterminated[] = {L'f', L'r'};
    set_raw(L"dword", REG_DWORD, &number, sizeof number);
    set_raw(L"multi", REG_MULTI_SZ, multi, sizeof multi);
    set_raw(L"expand", REG_EXPAND_SZ, expand, sizeof expand);
    set_raw(L"unterminated", REG_SZ, unterminated, sizeof unterminated);
    // These bytes would pass for text, so it is the type alone that makes the reader refuse them.
    set_raw(L"binary", REG_BINARY, "fr", 2);

    auto reader = platform::open_user_key_for_read(key_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->read_text("dword"), std::nullopt);
    EXPECT_EQ(reader->read_text("binary"), std::nullopt);
    EXPECT_EQ(reader->read_text("multi"), "un\ndeux");
    EXPECT_EQ(reader->read_text("expand"), "%TEMP%\\x");  // as stored, not expanded
    EXPECT_EQ(reader->read_text("unterminated"), "fr");
}

TEST_F(RegistryTest, MissingKeyOpensAsNothing) {
    EXPECT_EQ(platform::open_user_key_for_read(key_ + "\\absent"), nullptr);
    // The registry API itself takes an empty subkey as the parent key, here the whole of
    // HKEY_CURRENT_USER; the platform's function must give nothing instead.
    EXPECT_EQ(platform::open_user_key_for_read(""), nullptr);
}

TEST(Win32FilesTest, AtomicReplacementAndReads) {
    testing::TempDir dir;
    const fs::path file = dir.path() / L"r\u00e9glages.json";
    // The accent checks that the path reaches the system as UTF-16 and not through the ANSI code
    // page.
    ASSERT_TRUE(platform::write_file_atomically(file, "{\"a\":1}").ok());
    // The first write creates the file, this one replaces an existing file; the two go different
    // ways in the file system.
    ASSERT_TRUE(platform::write_file_atomically(file, "{\"b\":2}").ok());
    EXPECT_EQ(platform::read_regular_file(file, 100).value(), "{\"b\":2}");
    // Nothing but the file is left in the folder: the temporary sibling was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The content is 7 bytes and the limit 3: the read fails as a whole and does not return a
    // shortened text.
    auto too_large = platform::read_regular_file(file, 3);
    EXPECT_EQ(too_large.error(), "file too large (more than 3 bytes)");
    EXPECT_EQ(platform::read_regular_file(dir.path(), 100).error(), "not a regular file");

    const fs::path log = dir.path() / "boot.log";
    ASSERT_TRUE(platform::append_to_file(log, "one\n").ok());
    // The first append creates the file and the second adds to its end.
    ASSERT_TRUE(platform::append_to_file(log, "two\n").ok());
    EXPECT_EQ(platform::read_regular_file(log, 100).value(), "one\ntwo\n");
    // On a file that already exists this empties it, so the eight bytes appended above are gone.
    ASSERT_TRUE(platform::create_empty_file(log).ok());
    EXPECT_EQ(platform::read_regular_file(log, 100).value(), "");
}

TEST(Win32FilesTest, FailuresCarryTheSystemText) {
    testing::TempDir dir;
    // The expected texts are asked from the system, since their wording follows its language; only
    // the "(os error 2)" part is fixed.
    const std::string missing_file = platform::system_error_text(ERROR_FILE_NOT_FOUND);
    const std::string missing_folder = platform::system_error_text(ERROR_PATH_NOT_FOUND);
    EXPECT_NE(missing_file.find("(os error 2)"), std::string::npos);
    EXPECT_EQ(platform::read_regular_file(dir.path() / "absent", 10).error(), missing_file);
    // A missing parent folder is an error of its own, different from a missing file. Neither
    // writing nor appending creates the folder.
    EXPECT_EQ(platform::write_file_atomically(dir.path() / "no" / "f", "x").error(),
              missing_folder);
    EXPECT_EQ(platform::append_to_file(dir.path() / "no" / "f", "x").error(), missing_folder);
}

// Names in `folder` that are temporary files of our naming.
std::vector<std::wstring> temporaries_in(const fs::path& folder) {
    // Looks only at the folder itself, not below it, and finds the marker anywhere in a name,
    // whichever file the temporary was for.
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::wstring name = e.path().filename().wstring();
        if (name.find(L".tmp-") != std::wstring::npos) names.push_back(name);
    }
    return names;
}

// The id of a process that has ended: a writer interrupted for good.
DWORD ended_pid() {
    // The wait makes sure that the process is over before its id is used. A result of 0 means that
    // the child could not be started or awaited; the caller checks for it.
    auto child = platform::spawn_process({testing::helper_program(), {"print"}, {}, {}});
    if (!child.ok() || !child.value()->wait().ok()) return 0;
    return static_cast<DWORD>(child.value()->pid());
}

TEST(Win32FilesTest, LeftoversOfInterruptedWritesAreRemovedAndForeignFilesKept) {
    testing::TempDir dir;
    const fs::path file = dir.path() / L"r\u00e9glages.json";
    ASSERT_TRUE(platform::write_file_atomically(file, "old").ok());
    // Kept running until the end of the test, so that its id counts as that of a writer still at
    // work while the sweep runs.
    auto running = platform::spawn_process({testing::helper_program(), {"sleep"}, {}, {}});
    ASSERT_TRUE(running.ok()) << running.error();
    const DWORD gone = ended_pid();
    ASSERT_NE(gone, 0u);
    const std::wstring dead = std::to_wstring(gone);
    const std::wstring live = std::to_wstring(running.value()->pid());
    struct Leftover {
        std::wstring name;
        // Whether the next write of the settings file must delete it.
        bool removed;
    };
    // A removable name is a dot, the name of the file being written, ".tmp-", the id of an ended
    // process, a dash and a number. Each of the last four rows breaks one part of this: no number,
    // a number that is not one, another file's name, no leading dot.
    const Leftover leftovers[] = {
        {L".r\u00e9glages.json.tmp-" + dead + L"-0", true},
        {L".r\u00e9glages.json.tmp-" + dead + L"-17", true},
        {L".r\u00e9glages.json.tmp-" + live + L"-0", false},  // its writer is still running
        {L".r\u00e9glages.json.tmp-" + dead, false},
        {L".r\u00e9glages.json.tmp-" + dead + L"-x", false},
        {L".notes.txt.tmp-" + dead + L"-0", false},
        {L"r\u00e9glages.json.tmp-" + dead + L"-0", false},
    };
    for (const auto& l : leftovers) {
        ASSERT_TRUE(platform::append_to_file(dir.path() / l.name, "partial").ok());
    }
    // Its name fits the pattern in full, with a dead id and a number, so only its being a folder
    // protects it.
    const fs::path folder = dir.path() / (L".r\u00e9glages.json.tmp-" + dead + L"-3");
    fs::create_directory(folder);  // a folder of that name is never ours

    // This write does the sweeping: besides replacing the content it clears the leftovers of
    // earlier writes of the same file.
    ASSERT_TRUE(platform::write_file_atomically(file, "new").ok());
    EXPECT_EQ(platform::read_regular_file(file, 100).value(), "new");
    for (const auto& l : leftovers) {
        EXPECT_EQ(fs::exists(dir.path() / l.name), !l.removed) << narrow(l.name).value();
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(running.value()->terminate().ok());
}

// A symbolic link at `link` to the file `target`. Under Wine, whose CreateSymbolicLinkW makes
// nothing, a link of the host's file system made by the host's ln, which Wine follows the same
// way (wine_get_unix_file_name is Wine's own export, absent on Windows). False when neither
// is possible here.
bool make_file_link(const fs::path& link, const fs::path& target) {
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Success is judged by whether the link is there, not by the result of the call above.
    if (::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    using UnixName = char* (*)(const wchar_t*);
    // The name is looked up at run time because a direct import would keep the program from
    // loading on Windows. The step through void* avoids the compiler warning about casts between
    // unlike function types.
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return false;
    std::vector<std::wstring> args{L"-s"};
    // The order is that of ln -s: first what the link points to, then the link.
    for (const fs::path& p : {target, link}) {
        char* name = unix_name(p.c_str());
        if (name == nullptr) return false;
        // Converted to a string of our own before the buffer, which Wine allocated on the process
        // heap, is freed.
        args.push_back(widen(name).value_or(L""));
        ::HeapFree(::GetProcessHeap(), 0, name);
    }
    // Wine maps the drive Z: to the root of the host's file system by default, so this is the
    // host's /bin/ln.
    const std::wstring ln = L"Z:\\bin\\ln";
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring line = platform::win32::command_line(ln, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(ln.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    // Wine's handle of a host program can signal before the program has run: the link is
    // awaited instead.
    return testing::eventually(
        [&] { return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

TEST(Win32FilesTest, ReplacementWritesThroughALinkAndKeepsTheAttributes) {
    testing::TempDir dir;
    // The target and the link lie in different folders, so that a temporary file left beside
    // either one can be noticed.
    const fs::path kept = dir.path() / "kept";
    const fs::path shown = dir.path() / "shown";
    fs::create_directories(kept);
    fs::create_directories(shown);
    const fs::path target = kept / "config.json";
    const fs::path link = shown / "config.json";
    ASSERT_TRUE(platform::write_file_atomically(target, "old").ok());
    // Set on the target before the link is written through, to see whether the replacement carries
    // it over to the new content.
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    if (!make_file_link(link, target)) GTEST_SKIP() << "no symbolic links here";

    ASSERT_TRUE(platform::write_file_atomically(link, "new").ok());
    EXPECT_EQ(platform::read_regular_file(target, 100).value(), "new");
    EXPECT_EQ(platform::read_regular_file(link, 100).value(), "new");
    // The second write shows that the first left the link in place: had it become a plain file,
    // "newer" would land in `shown` and the target would still say "new".
    ASSERT_TRUE(platform::write_file_atomically(link, "newer").ok());
    EXPECT_EQ(platform::read_regular_file(target, 100).value(), "newer");
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << std::hex << attributes;
    EXPECT_EQ(temporaries_in(kept), std::vector<std::wstring>{});
    EXPECT_EQ(temporaries_in(shown), std::vector<std::wstring>{});
}

// A replacement that cannot complete leaves the old content and no temporary file of ours.
TEST(Win32FilesTest, AFailedReplacementLeavesTheOldContent) {
    // Each case puts one obstacle in the way of the replacement: an attribute of the file, or
    // another open handle.
    struct Case {
        const char* name;
        bool read_only;
        bool held_without_sharing;
    };
    const Case cases[] = {
        {"read-only file", true, false},
        {"file held open without sharing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path file = dir.path() / "window.json";
        ASSERT_TRUE(platform::write_file_atomically(file, "old").ok());
        if (c.read_only) {
            ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        // Declared outside the condition so that the handle stays open during the write below.
        platform::win32::Handle holder;
        if (c.held_without_sharing) {
            // The share mode 0 denies others reading, writing and deleting while the handle is
            // open, and replacing a file needs access of that kind.
            holder.reset(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder.valid());
        }
        EXPECT_FALSE(platform::write_file_atomically(file, "new").ok());
        // Released before the content is checked, because the exclusive handle would block that
        // read too. The attribute is reset as well, since Windows does not delete a read-only file
        // and the folder must be removed afterwards.
        holder.reset();
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(platform::read_regular_file(file, 100).value(), "old");
        EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::wstring>{});
    }
}

// A whole-content replacement has the outcomes of a write in place: a read-only file is
// refused, a file with a second name stays one file, an ordinary file keeps its attributes.
TEST(Win32FilesTest, AContentReplacementKeepsWhatTheUserSet) {
    struct Case {
        const char* name;
        DWORD attributes;
        bool second_name;
        std::string error;  // empty: written
    };
    const Case cases[] = {
        {"ordinary hidden file", FILE_ATTRIBUTE_HIDDEN, false, ""},
        {"read-only file", FILE_ATTRIBUTE_READONLY, false,
         platform::system_error_text(ERROR_ACCESS_DENIED)},
        {"file with a second name", FILE_ATTRIBUTE_NORMAL, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path file = dir.path() / L"r\u00e9sultats.csv";
        const fs::path other = dir.path() / L"other-name.csv";
        ASSERT_TRUE(platform::write_file_atomically(file, "the old content").ok());
        if (c.second_name) {
            // A hard link: both names lead to one file. Renaming a new file over the first name
            // would part them and leave the old content under the second, which the read of
            // `other` below would show.
            ASSERT_TRUE(::CreateHardLinkW(other.c_str(), file.c_str(), nullptr));
        }
        // Set last, since a read-only file would refuse the preparations above.
        ASSERT_TRUE(::SetFileAttributesW(file.c_str(), c.attributes));

        const Status written = platform::replace_content(file, "new");
        // Success becomes empty text, so one comparison covers both outcomes and a failure prints
        // the system's message.
        EXPECT_EQ(written.ok() ? std::string() : written.error(), c.error);
        const std::string expected = c.error.empty() ? "new" : "the old content";
        EXPECT_EQ(platform::read_regular_file(file, 100).value(), expected);
        if (c.second_name) {
            EXPECT_EQ(platform::read_regular_file(other, 100).value(), expected);
        }
        // FILE_ATTRIBUTE_NORMAL stands for no other attribute and is not a bit to look for. The
        // others are masked, as the system may add its own: a hidden file with the archive bit has
        // 0x22, and 0x22 & 0x2 gives 0x2.
        if (c.attributes != FILE_ATTRIBUTE_NORMAL) {
            EXPECT_EQ(::GetFileAttributesW(file.c_str()) & c.attributes, c.attributes);
        }
        EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::wstring>{});
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(Win32RandomTest, DrawsAreFilledAndDiffer) {
    // Equal draws fall together in the set, so four entries mean that all four differ. With 32
    // random bytes a chance repeat is out of the question in practice.
    std::set<std::array<std::uint8_t, 32>> draws;
    for (int i = 0; i < 4; ++i) {
        std::array<std::uint8_t, 32> bytes{};
        platform::secure_random_bytes(bytes);
        draws.insert(bytes);
    }
    EXPECT_EQ(draws.size(), 4u);
    // An all-zero draw would mean that the buffer was never filled.
    EXPECT_EQ(draws.count(std::array<std::uint8_t, 32>{}), 0u);
}

// Each argument comes back whole, as the child's runtime splits the command line.
TEST(Win32CommandLineTest, ArgumentsSurviveTheChildsSplitting) {
    // Backslashes are plain except before a quote, where they must be doubled. In "trailing
    // space\" the space forces quotes, so the last backslash has to be doubled or it would escape
    // the closing one; the two backslashes before an inner quote become five. The empty argument
    // needs a pair of quotes or it would vanish.
    const std::vector<std::wstring> args = {
        L"plain",
        L"",
        L"with space",
        L"tab\there",
        L"quote\"inside",
        L"trailing\\",
        L"trailing space\\",
        L"C:\\Program Files\\Zaltor\\",
        L"back\\\\\"quote",
        L"commandline like '%uvicorn%main:app%' and name='python.exe'",
        L"Fran\u00e7ais",
    };
    const std::wstring line = platform::win32::command_line(L"C:\\A dir\\prog.exe", args);
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // One more than the arguments, for the program name. The test must stop on a wrong count, as
    // the loop below reads that many entries.
    ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
    EXPECT_STREQ(split[0], L"C:\\A dir\\prog.exe");
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(split[i + 1], args[i]) << i;
    ::LocalFree(split);

    EXPECT_EQ(platform::win32::quote_argument(L"/F"), L"/F");  // nothing added when not needed
}

TEST(Win32TextTest, ConversionsRefuseBrokenText) {
    // The literal is split because a hex escape takes in every hex digit that follows: unbroken,
    // the "a" of "ais" would become part of \xa7.
    EXPECT_EQ(widen("Fran\xc3\xa7"
                    "ais"),
              L"Fran\u00e7ais");
    // 0xC3 opens a two-byte sequence whose second byte is missing; the whole conversion fails
    // rather than putting in a replacement character.
    EXPECT_EQ(widen("\xc3"), std::nullopt);
    // Half of a surrogate pair, which has no UTF-8 form of its own.
    EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), std::nullopt);
    // Two UTF-16 units on Windows, D83D and DE00, must come out as one sequence of four bytes and
    // not as two of three.
    EXPECT_EQ(narrow(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

std::string hex(const std::array<std::uint8_t, 32>& digest) {
    std::string out;
    for (std::uint8_t b : digest) {
        // The high half comes first: 0xBA gives "b", then "a".
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

// The span only points into the text, which has to outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Win32DigestTest, Sha256OfKnownTextsWholeOrInPieces) {
    // The last text is 56 bytes long. With the padding byte and the 8-byte length that makes 65,
    // one more than a block of 64, so the padding spills into a second block.
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, expected] : cases) {
        platform::win32::BcryptSha256 whole;
        whole.update(bytes_of(text));
        EXPECT_EQ(hex(whole.finish()), expected) << text;

        platform::win32::BcryptSha256 pieces;
        // One byte at a time must give the same digest as the whole. For the empty text the loop
        // does not run, which also covers finishing without a single update.
        for (char c : text) pieces.update(bytes_of(std::string_view(&c, 1)));
        EXPECT_EQ(hex(pieces.finish()), expected) << text;
    }
}

TEST(Win32DigestTest, Base64WithPaddingOnOneLine) {
    std::string long_expected;
    // Each "xxx" encodes to "eHh4", so the 99 characters below give 33 groups, 132 characters in
    // all, well beyond the 76 at which MIME encoders break the line.
    for (int i = 0; i < 33; ++i) long_expected += "eHh4";
    // One, two and three bytes cover the padding: two signs, one, none. The bytes fb ff fe split
    // into the values 62, 63, 63 and 62, which tells the standard alphabet with "+" and "/" from
    // the URL form with "-" and "_".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"\xfb\xff\xfe", "+//+"},
        {std::string(99, 'x'), long_expected},  // long: no line breaks added
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(platform::win32::base64(bytes_of(input)), expected) << input;
    }
}

}  // namespace
}  // namespace zaltor
