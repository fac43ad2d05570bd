// The external-open rule admits exactly what its regular expression finds, on short addresses
// (checked against the standard library's search) and in constant time on long ones.
#include "platform/page/external_open.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace zaltor {
namespace {

TEST(ExternalOpen, AdmitsExactlyWhatTheRuleFinds) {
    struct Case {
        std::string url;
        bool admitted;
    };
    const Case cases[] = {
        {"https://example.com/p", true},
        {"http://a/", true},
        {"https://ab", true},
        {"https://x", false},  // `.+` needs one more character
        {"mailto:me", true},
        {"mailto:m", false},
        {"tel:01", true},
        {"tel:0", false},
        {"tel:+33", false},  // `\w` first
        {"https://_x", true},
        {"https://-x", false},
        {"https://a\n", false},
        {"https://a\r", false},
        {"https://ab\nc", true},
        {"https://a\tb", true},
        {"https://\xC3\xA9t\xC3\xA9", false},  // `\w` is ASCII
        {"https://a\xC3\xA9", true},
        {"HTTPS://a.b", false},
        {"Mailto:me", false},
        {"ftp://a.b", false},
        {"https:/a.b", false},
        {"httpss://a.b", false},
        {" https://a.b", false},
        {"x\nhttps://ab", false},  // `^` is the start of the address only
        {"", false},
        {"https://", false},
        {"mailto:", false},
        {std::string("https://a\0b", 11), true},
        {std::string("https://\0ab", 11), false},
    };
    const std::regex reference{std::string(external_open_rule)};
    for (const Case& c : cases) {
        EXPECT_EQ(may_open_externally(external_open_rule, c.url), c.admitted) << c.url;
        EXPECT_EQ(std::regex_search(c.url, reference), c.admitted) << c.url;
    }
}

TEST(ExternalOpen, AnotherPatternAdmitsNothing) {
    EXPECT_FALSE(may_open_externally("", "https://example.com/"));
    EXPECT_FALSE(may_open_externally(".*", "https://example.com/"));
}

TEST(ExternalOpen, LongAddressesAreJudgedWithoutAStackPerCharacter) {
    // The standard library's search recursed once per character on these and overflowed the
    // stack.
    for (std::size_t length : {100'000u, 5'000'000u}) {
        EXPECT_TRUE(
            may_open_externally(external_open_rule, "https://a" + std::string(length, 'b')));
        EXPECT_FALSE(may_open_externally(external_open_rule, "ftp://a" + std::string(length, 'b')));
    }
}

}  // namespace
}  // namespace zaltor
