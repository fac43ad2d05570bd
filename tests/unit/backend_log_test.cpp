// The backend's output: lines cut from pieces of any size with the token masked, and the
// bounded backend.log they go to.
#include "backend/backend_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <vector>

#include "support/file_text.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace {

namespace fs = std::filesystem;
using zaltor::testing::read_file;
using Strings = std::vector<std::string>;
using zaltor::platform::OutputStream;

const std::string kToken = "Tq7_x-Z9";

// Every way of cutting the text in two must give the same lines: the token is masked even
// when a write ends in the middle of it.
TEST(RedactingLineSplitter, AnySplitPointGivesTheSameMaskedLines) {
    struct Case {
        const char* name;
        std::string text;
        Strings lines;
    };
    const Case cases[] = {
        {"token alone", kToken + "\n", {"***"}},
        {"token inside a line",
         "ZALTOR_SECURITY_TOKEN=" + kToken + " ok\n",
         {"ZALTOR_SECURITY_TOKEN=*** ok"}},
        {"twice, back to back", kToken + kToken + "\n", {"******"}},
        {"two lines, CR LF", "a " + kToken + "\r\nb\n", {"a ***", "b"}},
        {"unfinished last line", "x\n" + kToken, {"x", "***"}},
        {"a near miss stays", kToken.substr(0, 7) + "!\n", {kToken.substr(0, 7) + "!"}},
        {"empty lines", "\n\n", {"", ""}},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            zaltor::RedactingLineSplitter splitter(kToken);
            Strings lines = splitter.feed(std::string_view(c.text).substr(0, cut));
            for (auto& l : splitter.feed(std::string_view(c.text).substr(cut))) lines.push_back(l);
            for (auto& l : splitter.finish()) lines.push_back(l);
            EXPECT_EQ(lines, c.lines);
        }
    }
}

TEST(RedactingLineSplitter, ALineWithoutEndIsHandedOutInPartsWithTheTokenStillMasked) {
    zaltor::RedactingLineSplitter splitter(kToken, 16);
    // Byte by byte: the token straddles the first part's limit.
    const std::string text = std::string(12, 'a') + kToken + std::string(20, 'b');
    std::string joined;
    for (char c : text) {
        for (auto& part : splitter.feed(std::string_view(&c, 1))) {
            EXPECT_LE(part.size(), 17u);
            joined += part;
        }
    }
    for (auto& part : splitter.finish()) joined += part;
    EXPECT_EQ(joined, std::string(12, 'a') + "***" + std::string(20, 'b'));
    EXPECT_EQ(joined.find(kToken.substr(0, 4)), std::string::npos);
}

TEST(BackendLog, TimedLinesFromBothStreamsTruncatedAtStartAndEchoedMasked) {
    zaltor::testing::TempDir dir;
    const fs::path file = dir.path() / "backend.log";
    std::ofstream(file) << "an earlier run\n";
    zaltor::testing::RecordedConsole console;
    {
        zaltor::BackendLog log(zaltor::platform::os_platform().files, console.console(),
                               {.file = file, .secret = kToken});
        EXPECT_EQ(read_file(file), "");
        log.write(OutputStream::out, "listening on 8001\ntoken " + kToken.substr(0, 3));
        log.write(OutputStream::err, "warn");
        log.write(OutputStream::out, kToken.substr(3) + "\n");
        log.write(OutputStream::err, "");  // the end of standard error
    }
    EXPECT_EQ(console.out(), (std::vector<std::string>{"listening on 8001", "token ***"}));
    EXPECT_EQ(console.err(), std::vector<std::string>{"warn"});
    // In the order the lines were completed: "warn" only at the end of its stream.
    const std::regex lines(R"(\[ *\d+ ms\] listening on 8001\r\n)"
                           R"(\[ *\d+ ms\] token \*\*\*\r\n)"
                           R"(\[ *\d+ ms\] warn\r\n)");
    const std::string text = read_file(file);
    EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST(BackendLog, KeepsTheNewestLinesWithinItsBound) {
    zaltor::testing::TempDir dir;
    const fs::path file = dir.path() / "backend.log";
    zaltor::BackendLog log(zaltor::platform::os_platform().files, {},
                           {.file = file, .secret = kToken, .max_bytes = 400, .echo = false});
    for (int i = 0; i < 100; ++i) {
        log.write(OutputStream::out, "line " + std::to_string(i) + "\n");
        EXPECT_LE(fs::file_size(file), 400u);
    }
    const std::string text = read_file(file);
    // Whole lines only, the last one last, the oldest gone.
    EXPECT_TRUE(text.starts_with("[")) << text;
    EXPECT_TRUE(text.ends_with("] line 99\r\n")) << text;
    EXPECT_EQ(text.find("] line 1\r\n"), std::string::npos);
}

}  // namespace
