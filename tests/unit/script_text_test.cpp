/*
 * Checks the conversion of a string into a quoted script literal and the pattern check that
 * decides which addresses may be opened outside the application. Each test walks a table of inputs
 * and expected results and shares no state with the others. The checks in the loops are EXPECTs,
 * so one failing row does not hide those after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/bridge/script_text.h"
#include "platform/page/external_open.h"

namespace {

using zaltor::script_string_literal;

TEST(ScriptStringLiteral, EscapesEverythingThatCouldEndOrBreakTheLiteralOrTheScript) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Expected texts in raw strings hold the escapes as written, backslash included. The explicit
    // length 8 keeps the bytes after the embedded zero, where the plain constructor would stop at
    // "nul".
    const Case cases[] = {
        {"", R"("")"},
        {"plain text 123", R"("plain text 123")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"it's", R"("it's")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
        {"\x01\x1f\x7f", R"("\u0001\u001F\u007F")"},
        {"</script><script>alert(1)</script>",
         R"("\u003C/script\u003E\u003Cscript\u003Ealert(1)\u003C/script\u003E")"},
        {"<!-- x -->", R"("\u003C!-- x --\u003E")"},
        {"line\u2028sep\u2029para", R"("line\u2028sep\u2029para")"},
        {"é → 😀", "\"é → 😀\""},
        {"${x}`", R"("${x}`")"},
    };
    for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.in), c.out) << c.in;
}

TEST(ScriptStringLiteral, ReplacesEachIllFormedByteWithReplacementCharacter) {
    // One replacement stands for each bad byte, not for each sequence: four bytes past the range
    // give four. In the last row the first three bytes form a whole U+2028, and only the two of
    // the cut sequence are replaced.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\xff"
         "b",
         R"("a\uFFFDb")"},
        {"\xc3", R"("\uFFFD")"},                                // truncated sequence at the end
        {"\xc3(", R"("\uFFFD(")"},                              // bad continuation byte
        {"\xc0\xaf", R"("\uFFFD\uFFFD")"},                      // overlong '/'
        {"\xed\xa0\x80", R"("\uFFFD\uFFFD\uFFFD")"},            // UTF-16 surrogate
        {"\xf4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},  // past U+10FFFF
        {"\xe2\x80\xa8\xe2\x80", R"("\u2028\uFFFD\uFFFD")"},
    };
    for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.in), c.out);
}

TEST(ExternalOpen, AdmitsOnlyAddressesMatchingThePattern) {
    // The final .+ needs a character of its own: for "tel:0123456789" the \w+ gives back the last
    // digit to it. The ^ refuses the address with a leading space.
    const std::string pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    const struct {
        const char* url;
        bool admitted;
    } cases[] = {
        {"https://example.com/page", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", true},
        {"tel:0123456789", true},
        {"https://", false},
        {"https://x", false},  // the pattern asks for at least one character after the host word
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"zaltor://localhost/index.html", false},
        {" https://example.com", false},
        {"HTTPS://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zaltor::may_open_externally(pattern, c.url), c.admitted) << c.url;
    }
    EXPECT_FALSE(zaltor::may_open_externally("", "https://example.com/"));
    // This pattern is no valid regular expression; the error has to end as a refusal, since an
    // exception leaving the call would fail the test.
    EXPECT_FALSE(zaltor::may_open_externally("([unclosed", "https://example.com/"));
}

}  // namespace
