/*
 * Checks the SHA-256 digest of a file and the backend integrity check that relies on such a
 * digest, using real files in temporary folders. Each row of the parameterised table lays out at
 * most one executable and one manifest, runs the check with both console streams captured, then
 * compares the status and the whole message. Two separate tests cover what a row cannot hold: a
 * message whose tail is the parser's own wording, and two executables present at once. File names
 * are built from the target triple and executable suffix given at build time, so the rows fit the
 * naming of the platform under test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "backend/integrity.h"
#include "backend/sha256_file.h"
#include "support/platform_facts.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

namespace fs = std::filesystem;
using zaltor::IntegrityStatus;

// Strings at namespace scope are initialised in order of definition within one file, so this one
// and the digests must stay above kTarget and kGood, which are built from them.
const std::string kTriple = ZALTOR_TEST_TARGET_TRIPLE;
// Digest of zero bytes. Each row that expects "verified" uses an empty executable, so this is the
// value its manifest must carry.
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Digest of the three bytes "abc", in lower case. The upper-case row depends on that spelling.
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Creates the parent folders first, so a nested place such as "resources/backend.manifest.json"
// can be given directly. Binary mode keeps the bytes as given; a translated line end would change
// both size and digest. The temporary stream closes at the end of its statement, so the file is
// complete on return.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(Sha256File, DigestsOfKnownInputsAcrossBufferBoundaries) {
    zaltor::testing::TempDir dir;
    write(dir.path() / "empty", "");
    write(dir.path() / "abc", "abc");
    // One million 'a': the FIPS 180-4 long-message vector.
    write(dir.path() / "million", std::string(1000000, 'a'));
    // Exactly one buffer: the read after it returns no bytes. Three buffers and a byte: every
    // slot of the reading ring in turn, and a last read of one byte.
    static_assert(zaltor::kHashBufferSize == std::size_t{1} << 18, "digests below are for 256 KiB");
    write(dir.path() / "one_buffer", std::string(zaltor::kHashBufferSize, '\0'));
    // All the bytes are equal, so the digest pins down how many were hashed: 3 * 262144 + 1 =
    // 786433.
    write(dir.path() / "buffers_and_a_byte", std::string(3 * zaltor::kHashBufferSize + 1, '\0'));

    EXPECT_EQ(zaltor::sha256_file(zaltor::platform::os_platform(), dir.path() / "empty").value(),
              kEmptyDigest);
    EXPECT_EQ(zaltor::sha256_file(zaltor::platform::os_platform(), dir.path() / "abc").value(),
              kAbcDigest);
    // One million bytes span three full buffers (786432 bytes) and leave 213568 for a shorter last
    // read.
    EXPECT_EQ(zaltor::sha256_file(zaltor::platform::os_platform(), dir.path() / "million").value(),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(
        zaltor::sha256_file(zaltor::platform::os_platform(), dir.path() / "one_buffer").value(),
        "8a39d2abd3999ab73c34db2476849cddf303ce389b35826850f9a700589b4a90");
    EXPECT_EQ(
        zaltor::sha256_file(zaltor::platform::os_platform(), dir.path() / "buffers_and_a_byte")
            .value(),
        "573e44226e108a80369cc3cff92173e596dac7ac799e2d40ff9e565942819e03");

    // A file that cannot be opened gives an error result, not the digest of no bytes. The end of
    // the text comes from a helper because the system's wording differs between platforms.
    const auto missing = zaltor::sha256_file(zaltor::platform::os_platform(), dir.path() / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "[Integrity] Ouverture binaire : " +
                  zaltor::testing::system_error_for(zaltor::testing::SystemFault::missing_file));
}

// One row: the files to lay out and the outcome to expect. An empty path means the file is not
// written, while a path with empty contents creates a file of zero bytes. The two must not be
// confused: the first leads to "skipped" or a missing manifest, the second can be verified.
struct IntegrityCase {
    // Becomes part of the gtest name, so it must be unique in the table and contain only
    // characters allowed there.
    std::string name;
    std::string executable;  // relative to A; empty: none
    std::string executable_bytes;
    std::string manifest;  // relative to A; empty: none
    std::string manifest_text;
    IntegrityStatus status;
    std::string message;  // "{A}" stands for the application folder, "{/}" for the separator
};

class Integrity : public ::testing::TestWithParam<IntegrityCase> {};

// Status and message are compared for each row; the console text is checked only for the verified
// and skipped outcomes.
TEST_P(Integrity, Outcome) {
    const IntegrityCase& c = GetParam();
    zaltor::testing::TempDir dir;
    const fs::path a = dir.path();
    if (!c.executable.empty()) write(a / c.executable, c.executable_bytes);
    if (!c.manifest.empty()) write(a / c.manifest, c.manifest_text);

    // Both streams are needed: the success line goes to stdout, the timed trace and the skip
    // notice to stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const zaltor::IntegrityResult r = zaltor::verify_backend_integrity(
        zaltor::platform::os_platform(), zaltor::testing::echo_trace(), a, "zb");
    // Both captures end before the first expectation, because gtest prints its failures to stdout
    // and they would land in the captured text.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    std::string expected = c.message;
    const std::pair<std::string, std::string> placeholders[] = {
        {"{A}", a.string()}, {"{/}", fs::path("/").make_preferred().string()}};
    for (const auto& [name, value] : placeholders) {
        // Replaces the first remaining occurrence until none is left; the row without a manifest
        // has "{A}" twice and "{/}" three times. The search restarts at the beginning, so a value
        // must not contain its own placeholder or the loop would not end.
        for (auto at = expected.find(name); at != std::string::npos; at = expected.find(name)) {
            expected.replace(at, name.size(), value);
        }
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, expected);
    // On success the message is empty and the console carries the result. It shows only the first
    // 16 digits, here e3b0c44298fc1c14. The constant digest and "size=0 MB" hold for each verified
    // row because its executable is empty.
    if (c.status == IntegrityStatus::verified) {
        EXPECT_NE(out.find("[Integrity] Backend vérifié : " + kEmptyDigest.substr(0, 16) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(err.find(" ms] verify_backend_integrity: sha256_start size=0 MB\n"),
                  std::string::npos)
            << err;
        // The duration varies from run to run, so only its form is matched.
        EXPECT_TRUE(std::regex_search(
            err, std::regex(" ms\\] verify_backend_integrity: sha256_done \\(took [0-9]+ ms\\)\n")))
            << err;
    }
    if (c.status == IntegrityStatus::skipped) {
        EXPECT_NE(err.find("[Integrity] Binaire non trouvé pour vérification — délégué à "
                           "start_fastapi_server\n"),
                  std::string::npos)
            << err;
    }
}

// This build's backend file names for the base name "zb" (".exe" on Windows).
const std::string kTarget = "zb-" + kTriple + ZALTOR_TEST_EXE_SUFFIX;
const std::string kPlain = std::string("zb") + ZALTOR_TEST_EXE_SUFFIX;
// Matches an empty executable only; beside one that holds "abc" it leads to a mismatch.
const std::string kGood = "{\"sha256\": \"" + kEmptyDigest + "\"}";

// Values follow the field order of IntegrityCase. Only a text member "sha256" at the top level
// counts: "SHA256", a number, an array and the same key inside another member do not. The last row
// writes 2 << 20 = 2097152 spaces, over the limit of 1048576, so it fails on reading and not as
// invalid JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, Integrity,
    ::testing::Values(
        IntegrityCase{"EmptyExecutableMatchesTheDigestOfNoBytes", kTarget, "",
                      "backend.manifest.json", kGood, IntegrityStatus::verified, ""},
        IntegrityCase{"OtherMembersAreIgnored", "binaries/" + kTarget, "",
                      "resources/backend.manifest.json",
                      "{\"version\": 3, \"sha256\": \"" + kEmptyDigest + "\", \"x\": [1]}",
                      IntegrityStatus::verified, ""},
        IntegrityCase{"PlainNameIsTheThirdPlace", kPlain, "", "backend.manifest.json", kGood,
                      IntegrityStatus::verified, ""},
        IntegrityCase{"OnlyABackendFolderSkipsTheCheck", "binaries/backend/" + kTarget, "abc", "",
                      "", IntegrityStatus::skipped, ""},
        IntegrityCase{"NoManifestListsBothPlaces", kTarget, "", "", "", IntegrityStatus::failed,
                      "[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    "
                      "{A}{/}backend.manifest.json\n    {A}{/}resources{/}backend.manifest.json\n"
                      "  Réinstallez Zaltor."},
        IntegrityCase{"UpperCaseDigestNeverMatches", kTarget, "abc", "backend.manifest.json",
                      "{\"sha256\": \"" + upper(kAbcDigest) + "\"}", IntegrityStatus::failed,
                      "[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " +
                          upper(kAbcDigest) + "\n  Calculé : " + kAbcDigest},
        IntegrityCase{"ArrayManifestHasNoField", kTarget, "", "backend.manifest.json",
                      "[\"" + kEmptyDigest + "\"]", IntegrityStatus::failed,
                      "[Integrity] Champ sha256 absent"},
        IntegrityCase{"NonTextFieldIsAbsent", kTarget, "", "backend.manifest.json",
                      "{\"sha256\": 12}", IntegrityStatus::failed,
                      "[Integrity] Champ sha256 absent"},
        IntegrityCase{"MissingFieldIsAbsent", kTarget, "", "backend.manifest.json",
                      "{\"SHA256\": \"" + kEmptyDigest + "\"}", IntegrityStatus::failed,
                      "[Integrity] Champ sha256 absent"},
        IntegrityCase{"ManifestThatIsNotUtf8", kTarget, "", "backend.manifest.json",
                      "{\"sha256\": \"\xff\"}", IntegrityStatus::failed,
                      "[Integrity] Lecture manifest : stream did not contain valid UTF-8"},
        // Only the digest is read: the other members may repeat their keys and nest as deep
        // as they like (here ten thousand levels, and a key given twice inside them).
        IntegrityCase{"OtherMembersRepeatedAndDeeplyNestedAreIgnored", kTarget, "",
                      "backend.manifest.json",
                      "{\"build\": 1, \"build\": " + std::string(10000, '[') +
                          "{\"a\": 1, \"a\": 2, \"sha256\": \"x\"}" + std::string(10000, ']') +
                          ", \"sha256\": \"" + kEmptyDigest + "\", \"notes\": {\"sha256\": 1}}",
                      IntegrityStatus::verified, ""},
        IntegrityCase{"DeeplyNestedDigestIsAbsent", kTarget, "", "backend.manifest.json",
                      "{\"sha256\": " + std::string(10000, '[') + std::string(10000, ']') + "}",
                      IntegrityStatus::failed, "[Integrity] Champ sha256 absent"},
        // A digest given twice, or a file far too large to be a manifest, is refused.
        IntegrityCase{
            "DigestGivenTwice", kTarget, "", "backend.manifest.json",
            "{\"sha256\": \"" + kAbcDigest + "\", \"x\": {}, \"sha256\": \"" + kEmptyDigest + "\"}",
            IntegrityStatus::failed,
            "[Integrity] Manifest JSON invalide : duplicate key \"sha256\""},
        IntegrityCase{"ManifestOfTwoMebibytes", kTarget, "", "backend.manifest.json",
                      std::string(2 << 20, ' '), IntegrityStatus::failed,
                      "[Integrity] Lecture manifest : file too large (more than 1048576 bytes)"}),
    [](const auto& info) { return info.param.name; });

TEST(IntegrityFailures, InvalidJsonCarriesTheParserText) {
    zaltor::testing::TempDir dir;
    write(dir.path() / kTarget, "");
    // The text stops where the value should begin, so parsing fails before there is a field to
    // look at.
    write(dir.path() / "backend.manifest.json", "{\"sha256\": ");
    const auto r = zaltor::verify_backend_integrity(
        zaltor::platform::os_platform(), zaltor::testing::echo_trace(), dir.path(), "zb");
    EXPECT_EQ(r.status, IntegrityStatus::failed);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message has this prefix. The next check asks for some parser text after it.
    EXPECT_EQ(r.message.rfind("[Integrity] Manifest JSON invalide : ", 0), 0u) << r.message;
    EXPECT_GT(r.message.size(), std::string("[Integrity] Manifest JSON invalide : ").size());
}

// The manifest fits the empty file at place 3 but not the "abc" file at place 1. A check that went
// on after a mismatch would succeed, so the failure, with the digest of "abc" as the calculated
// one, shows that the search stops at the first file found.
TEST(IntegrityFailures, FirstExecutablePlaceIsTheOneVerified) {
    zaltor::testing::TempDir dir;
    write(dir.path() / "binaries" / kTarget, "abc");  // place 1
    write(dir.path() / kPlain, "");                   // place 3
    write(dir.path() / "backend.manifest.json", kGood);
    const auto r = zaltor::verify_backend_integrity(
        zaltor::platform::os_platform(), zaltor::testing::echo_trace(), dir.path(), "zb");
    EXPECT_EQ(r.status, IntegrityStatus::failed);
    EXPECT_NE(r.message.find("Calculé : " + kAbcDigest), std::string::npos) << r.message;
}

}  // namespace
