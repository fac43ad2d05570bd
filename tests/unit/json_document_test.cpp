/*
 * Checks the strict and ordered JSON parsers and the bounded text file reader through the values
 * and error texts they return. The parser tests work on strings in memory, while the reader test
 * creates its files in a temporary directory and reads them through the platform's file services.
 * Many inputs sit right at or just past a limit, so a bound that shifts by one is noticed.
 */
#include "platform/util/json_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/platform_facts.h"
#include "support/temp_env.h"

namespace {

using zaltor::parse_json_strict;
using zaltor::read_text_file;

// The text is a std::string rather than a C string because the binary case begins with a NUL byte.
struct ParseCase {
    const char* name;
    std::string text;
    bool usable;
    const char* error_part;  // part of the error text when unusable
};

// Duplicate keys are judged per object, so siblings may reuse a name. Depth 64 is accepted and 65
// refused. The million open brackets are never closed, yet the expected error is the depth one:
// the parser has to stop at the limit instead of descending to the end of the text.
TEST(JsonDocument, AcceptsOnlyStrictDocuments) {
    const ParseCase cases[] = {
        {"object", R"({"a": 1, "b": [true, null, "x"], "c": {"d": 2.5}})", true, ""},
        {"same key in sibling objects", R"({"a": {"k": 1}, "b": {"k": 2}})", true, ""},
        {"key twice", R"({"id": "a", "id": "b"})", false, "duplicate key \"id\""},
        {"key twice nested", R"({"x": [{"k": 1, "k": 2}]})", false, "duplicate key \"k\""},
        {"trailing text", R"({"a": 1} x)", false, "parse error"},
        {"two documents", R"({} {})", false, "parse error"},
        {"truncated", R"({"a": )", false, "parse error"},
        {"empty", "", false, "parse error"},
        {"comment", "{/* c */}", false, "parse error"},
        {"invalid UTF-8 in string", "{\"a\": \"\xC3\x28\"}", false, "UTF-8"},
        {"overlong encoding", "{\"a\": \"\xC0\xAF\"}", false, "UTF-8"},
        {"binary", std::string("\x00\x01\xFF\xFE", 4), false, ""},
        {"nesting at the limit", std::string(64, '[') + std::string(64, ']'), true, ""},
        {"nesting past the limit", std::string(65, '[') + std::string(65, ']'), false,
         "nesting deeper than 64"},
        {"very deep nesting", std::string(1000000, '['), false, "nesting deeper than 64"},
    };
    for (const auto& c : cases) {
        auto doc = parse_json_strict(c.text);
        EXPECT_EQ(doc.ok(), c.usable) << c.name << ": " << doc.error();
        if (!c.usable) {
            // An empty error_part is found in any text, so the binary case requires a refusal but
            // leaves its wording open.
            EXPECT_NE(doc.error().find(c.error_part), std::string::npos)
                << c.name << ": " << doc.error();
        }
    }
}

TEST(JsonDocument, OrderedReadingKeepsKeyOrderAndAppliesTheCallersRules) {
    using zaltor::JsonRules;
    using zaltor::parse_json_ordered;
    // "z" stands before "a" in the input, so a parser that sorts its keys would fail the dump
    // comparison.
    auto doc = parse_json_ordered(R"({"z": 1, "a": {"y": [2], "b": 3}})", JsonRules{});
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc.value().dump(), R"({"z":1,"a":{"y":[2],"b":3}})");

    // A key given twice: refused by default; when allowed, its first place and last value.
    const std::string twice = R"({"m": 1, "n": 2, "m": 3})";
    EXPECT_EQ(parse_json_ordered(twice, JsonRules{}).error(), "duplicate key \"m\"");
    auto lenient = parse_json_ordered(twice, JsonRules{.refuse_duplicate_keys = false});
    ASSERT_TRUE(lenient.ok()) << lenient.error();
    EXPECT_EQ(lenient.value().dump(), R"({"m":3,"n":2})");

    // A wide object (as a hostile backend's answer may be) keeps its order and last values;
    // its members are placed through an index, never by a search of the members so far.
    std::string wide = "{";
    // The first loop writes k0 to k199999 with value 0, and the second repeats every thousandth
    // key with value 1. Repeats must not add members, so the size is 200,001 with "end". Searching
    // earlier members for each key would take about 20 billion comparisons.
    const int members = 200'000;
    for (int i = 0; i < members; ++i) wide += "\"k" + std::to_string(i) + "\":" + "0,";
    for (int i = 0; i < members; i += 1000) wide += "\"k" + std::to_string(i) + "\":1,";
    // Both loops leave a trailing comma, which this last member needs before it to keep the
    // document valid.
    wide += "\"end\":2}";
    auto read = parse_json_ordered(wide, JsonRules{.refuse_duplicate_keys = false});
    ASSERT_TRUE(read.ok()) << read.error();
    // The braces reject a narrowing conversion, which is accepted here because members is a
    // constant with a known value.
    ASSERT_EQ(read.value().size(), std::size_t{members} + 1);
    auto first = read.value().begin();
    EXPECT_EQ(first.key(), "k0");
    EXPECT_EQ(first.value(), 1);
    EXPECT_EQ(std::next(first).key(), "k1");
    EXPECT_EQ(std::next(first).value(), 0);
    EXPECT_EQ(read.value()["k199000"], 1);
    EXPECT_EQ(read.value().back(), 2);

    // The depth limit holds either way, also far past it.
    for (std::size_t depth : {3u, 100000u}) {
        auto deep = parse_json_ordered(std::string(depth, '[') + std::string(depth, ']'),
                                       JsonRules{.max_depth = 2, .refuse_duplicate_keys = false});
        EXPECT_EQ(deep.error(), "nesting deeper than 2 levels") << depth;
    }
}

TEST(JsonDocument, KeepsValuesAndTypes) {
    auto doc =
        parse_json_strict(R"({"s": "é", "n": -3, "u": 7, "f": 1.5, "a": [1, {"b": false}]})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    const auto& j = doc.value();
    EXPECT_EQ(j["s"], "é");
    EXPECT_EQ(j["n"], -3);
    EXPECT_EQ(j["u"], 7);
    EXPECT_EQ(j["f"], 1.5);
    EXPECT_EQ(j["a"][1]["b"], false);
    // A bare number is a complete document; the top level need not be an object or array.
    EXPECT_EQ(parse_json_strict("42").value(), 42);
}

TEST(JsonDocument, ReadsOnlyRegularFilesOfBoundedSizeHoldingUtf8) {
    zaltor::testing::TempDir dir;
    const zaltor::platform::Files files = zaltor::platform::os_platform().files;
    // The temporary stream is closed at the end of its statement, so the bytes are in the file
    // before the path is returned and read.
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    };
    EXPECT_EQ(read_text_file(files, write("ok.json", "{\"a\": \"é\"}")).value(), "{\"a\": \"é\"}");

    auto missing = read_text_file(files, dir.path() / "missing.json");
    // The expected text comes from a helper because the wording of system errors differs between
    // platforms.
    EXPECT_EQ(missing.error(),
              zaltor::testing::system_error_for(zaltor::testing::SystemFault::missing_file));

    auto folder = read_text_file(files, dir.path());
    EXPECT_EQ(folder.error(), "not a regular file");

    // A FIFO with no writer, or a device, would block a plain read for ever.
    EXPECT_EQ(read_text_file(files, zaltor::testing::special_file_in(dir.path())).error(),
              "not a regular file");

    // No limit is passed, so this checks the default one, which has to lie below 2 MiB.
    auto big = read_text_file(files, write("big.json", std::string(2 * 1024 * 1024, ' ')));
    EXPECT_NE(big.error().find("file too large"), std::string::npos);
    // The limit is inclusive: two bytes pass a limit of 2, three do not.
    EXPECT_TRUE(read_text_file(files, write("small.json", "{}"), 2).ok());
    EXPECT_FALSE(read_text_file(files, write("three.json", "{ }"), 2).ok());

    // The literal is split after \x7F because the E that follows would be read as another hex
    // digit. The length 9 keeps the NUL and the final 0xFF, a byte that never occurs in UTF-8.
    auto binary = read_text_file(files, write("bin.json", std::string("\x7F"
                                                                      "ELF\x02\x01\x01\x00\xFF",
                                                                      9)));
    EXPECT_EQ(binary.error(), "stream did not contain valid UTF-8");
}

}  // namespace
