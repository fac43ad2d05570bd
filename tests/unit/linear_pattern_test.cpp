// The one-pass pattern matcher agrees with the standard library's ECMAScript search on short
// texts, and stays in one pass (no stack growth) on texts of any length.
#include "platform/linear_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/external_open.h"

namespace zaltor {
namespace {

TEST(LinearPattern, AgreesWithEcmaScriptSearch) {
    const char* patterns[] = {
        R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
        "abc",
        "^abc$",
        "a|b|cd",
        "(?:ab)+c",
        "a{2}",
        "^a{2,}$",
        "^a{1,3}b$",
        "^x?y*z+$",
        "[a-c]+",
        "^[^a-c]+$",
        R"([\w.-]+@[\w-]+\.\w+)",
        R"(\d\D\s\S\W)",
        R"(^\.\*\?\(\)\[\]\{\}\|\^\$\\/$)",
        "a.c",
        "^(a|ab)(c|bcd)(d*)$",
        "^(a*)*$",
        "^(a|a?)+b$",
        "[-a]+",
        "^[a\\-z]+$",
        "^a+?b*?$",
        "",
        "()",
        "(|a)b",
    };
    const char* texts[] = {
        "",
        "a",
        "aa",
        "aaa",
        "aaaa",
        "abc",
        "xabcx",
        "cd",
        "b",
        "ababc",
        "abababc",
        "yyz",
        "xz",
        "z",
        "-a-",
        "]",
        "a-z",
        "déf",
        "a\nc",
        "a.c",
        "abcd",
        "abcdd",
        "aaab",
        "1a \tb!",
        "x@y.fr",
        ".*?()[]{}|^$\\/",
        "https://example.com/p",
        "https://x",
        "mailto:me",
        "tel:01",
        "HTTPS://a.b",
        "ftp://a.b",
    };
    for (const char* p : patterns) {
        const auto compiled = LinearPattern::compile(p);
        ASSERT_TRUE(compiled) << p;
        const std::regex reference(p);
        for (const char* t : texts) {
            EXPECT_EQ(compiled->search(t), std::regex_search(t, reference))
                << "pattern " << p << " text " << t;
        }
    }
}

TEST(LinearPattern, UnusablePatternsAreRefused) {
    const char* patterns[] = {
        "(",     "a)",  "[abc", "*a",    "a**", "a{2,1}",  "a{",  "a{x}",    "(?=a)",
        "(?!a)", "\\1", "\\",   "[z-a]", "^*",  "a{1001}", "\\q", "(?<n>a)",
    };
    for (const char* p : patterns) EXPECT_FALSE(LinearPattern::compile(p)) << p;
    // A pattern whose program would be huge is refused rather than built.
    EXPECT_FALSE(LinearPattern::compile("(((a{1000}){1000}){1000})"));
}

TEST(LinearPattern, LongAddressesAreMatchedInOnePass) {
    const std::string pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    // The standard library's search recursed once per character on these and overflowed the
    // stack.
    for (std::size_t length : {100'000u, 5'000'000u}) {
        EXPECT_TRUE(may_open_externally(pattern, "https://a" + std::string(length, 'b')));
        EXPECT_FALSE(may_open_externally(pattern, "ftp://a" + std::string(length, 'b')));
        EXPECT_FALSE(may_open_externally("^(a|a?)+b$", std::string(length, 'a')));
    }
}

}  // namespace
}  // namespace zaltor
