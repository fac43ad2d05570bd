#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge/piece_reader.h"
#include "platform/util/json_document.h"

namespace {

using nlohmann::json;
using zaltor::bridge::PieceReader;

// The text read in pieces of `size` bytes (0: cut once at `cut`), with `hint` as its size.
std::optional<json> read_in_pieces(std::string_view text, std::size_t size, std::size_t cut = 0,
                                   std::size_t hint = 0) {
    PieceReader reader(hint);
    if (size == 0) {
        reader.feed(text.substr(0, cut));
        reader.feed(text.substr(cut));
    } else {
        for (std::size_t at = 0; at < text.size(); at += size) reader.feed(text.substr(at, size));
    }
    return reader.finish();
}

std::optional<json> read_whole(std::string_view text) {
    auto parsed = zaltor::parse_json_strict(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// Texts read in pieces come out as the strict reader reads them whole, wherever they are cut:
// the same value, or nothing for both.
TEST(PieceReader, ReadsAsTheStrictReaderWhereverTheTextIsCut) {
    const std::string deep_ok = std::string(64, '[') + std::string(64, ']');
    const std::string too_deep = std::string(65, '[') + std::string(65, ']');
    std::vector<std::string> texts = {
        // Well-formed.
        R"({"v":1,"id":"a","command":"write","args":{"path":"/tmp/x","content":"text"}})",
        R"({"s":"\" \\ \/ \b \f \n \r \t","u":"\u0041\u00e9\u20ac\u0000end"})",
        R"({"pair":"x\ud83d\ude00y","upper":"\uD83D\uDE00","raw":"é€😀"})",
        R"([1, -2, 3.5, -0, 1e3, 2E-2, 18446744073709551615, 123456789012345678901234567890])",
        R"( {"t":true,"f":false,"n":null,"e":{},"a":[],"nest":[[{}],[[]]]} )",
        "\xEF\xBB\xBF{\"bom\":1}",
        "\"a string alone\"",
        "42",
        deep_ok,
    };
    const std::size_t well_formed = texts.size();
    // Malformed: each is refused whole and in pieces.
    const std::vector<std::string> malformed = {
        "",
        "   ",
        R"({"a":1,"a":2})",
        R"({"a":1,})",
        R"([1,2,])",
        R"({"a" 1})",
        R"({"a":1} x)",
        R"({"a":1}{})",
        R"("unterminated)",
        R"({"lone high":"\ud83d"})",
        R"({"high then text":"\ud83dx"})",
        R"({"high then other escape":"\ud83d\n"})",
        R"({"high then high":"\ud83d\ud83d"})",
        R"({"lone low":"\ude00"})",
        R"({"bad hex":"\u12g4"})",
        R"({"bad escape":"\x41"})",
        "{\"raw control\":\"a\x01b\"}",
        "{\"raw line\":\"a\nb\"}",
        "{\"overlong\":\"\xC0\x80\"}",
        "{\"continuation alone\":\"\x80\"}",
        "{\"cut sequence\":\"\xE2\x82\"}",
        "{\"encoded surrogate\":\"\xED\xA0\x80\"}",
        "{\"beyond U+10FFFF\":\"\xF4\x90\x80\x80\"}",
        "{\"outside a string\":1\xC3\xA9}",
        "[tru]",
        "[nul]",
        "[01]",
        "[1.]",
        "[-]",
        "[1e400]",
        "\xEF\xBB{}",
        too_deep,
    };
    texts.insert(texts.end(), malformed.begin(), malformed.end());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const auto expected = read_whole(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(expected.has_value(), i < well_formed);
        for (std::size_t size : {1, 2, 3, 5, 7, 64}) {
            EXPECT_EQ(read_in_pieces(text, size), expected) << "pieces of " << size;
        }
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            EXPECT_EQ(read_in_pieces(text, 0, cut), expected) << "cut at " << cut;
        }
    }
}

// A long string, as a written file's content, is the same whether the sender's size hint is
// right, too small or absent; a text that does not fit the strict reader's depth is refused at
// once and reads nothing more.
TEST(PieceReader, ALongStringComesOutWholeWhateverTheHint) {
    std::string content;
    for (int i = 0; content.size() < (200u << 10); ++i)
        content += "ligne é€😀 \"" + std::to_string(i) + "\"\n";
    const std::string text = json{{"args", {{"content", content}, {"path", "p"}}}}.dump();
    for (std::size_t hint : {std::size_t{0}, text.size(), std::size_t{10}, text.size() * 100}) {
        const auto read = read_in_pieces(text, 4093, 0, hint);
        ASSERT_TRUE(read) << hint;
        EXPECT_EQ((*read)["args"]["content"], content) << hint;
        EXPECT_EQ((*read)["args"]["path"], "p") << hint;
    }
    PieceReader reader;
    EXPECT_FALSE(reader.feed(std::string(65, '[')));
    EXPECT_FALSE(reader.feed("]"));
    EXPECT_FALSE(reader.finish());
}

}  // namespace
