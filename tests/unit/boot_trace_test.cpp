#include "startup/boot_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BootTraceFormat, RightAlignsMillisecondsInSevenColumnsAndGrowsPastThem) {
    struct Case {
        std::uint64_t ms;
        const char* line;
    };
    const Case cases[] = {
        {0, "[      0 ms] boot_trace_init\r\n"},
        {42, "[     42 ms] boot_trace_init\r\n"},
        {9999999, "[9999999 ms] boot_trace_init\r\n"},
        {10000000, "[10000000 ms] boot_trace_init\r\n"},
        {18446744073709551615u, "[18446744073709551615 ms] boot_trace_init\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zaltor::format_trace_line(c.ms, "boot_trace_init"), c.line);
    EXPECT_EQ(zaltor::format_timed_trace_line(1234, "verify_backend_integrity: hash", 17),
              "[   1234 ms] verify_backend_integrity: hash (took 17 ms)\r\n");
    EXPECT_EQ(zaltor::format_trace_line(5, "wait: é\t\"x\""), "[      5 ms] wait: é\t\"x\"\r\n");
}

TEST(BootTrace, AppendsToTheFileAndEchoesWithoutTheLineEnd) {
    const fs::path& path = zaltor::boot_log_path();
    EXPECT_EQ(path.filename(), "boot.log");
    EXPECT_EQ(path.parent_path().filename(), "logs");
    EXPECT_EQ(path.parent_path().parent_path().filename(), "Zaltor");
    ASSERT_TRUE(fs::is_directory(path.parent_path()));

    std::ofstream(path) << "line of an earlier run\r\n";
    zaltor::start_boot_clock();
    zaltor::truncate_boot_log();
    EXPECT_EQ(read_file(path), "");

    CaptureStderr();
    zaltor::boot_trace("boot_trace_init");
    zaltor::boot_trace("ends with spaces  ");
    zaltor::boot_trace_timed("hash", 3);
    const std::string echo = GetCapturedStderr();

    const std::string file = read_file(path);
    const std::regex file_form(
        R"(\[ *\d{1,7} ms\] boot_trace_init\r\n\[ *\d+ ms\] ends with spaces  \r\n\[ *\d+ ms\] hash \(took 3 ms\)\r\n)");
    EXPECT_TRUE(std::regex_match(file, file_form)) << file;
    const std::regex echo_form(
        R"(\[BOOT\] \[ *\d+ ms\] boot_trace_init\n\[BOOT\] \[ *\d+ ms\] ends with spaces\n\[BOOT\] \[ *\d+ ms\] hash \(took 3 ms\)\n)");
    EXPECT_TRUE(std::regex_match(echo, echo_form)) << echo;
    EXPECT_EQ(file.find("boot_trace_init"), 13u);  // "[" + 7 columns + " ms] " before the step
}

TEST(BootTrace, AMissingFolderLosesTheLineButNotTheEcho) {
    const fs::path folder = zaltor::boot_log_path().parent_path();
    fs::remove_all(folder);
    CaptureStderr();
    zaltor::truncate_boot_log();
    zaltor::boot_trace("lost");
    const std::string echo = GetCapturedStderr();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(std::regex_match(echo, std::regex(R"(\[BOOT\] \[ *\d+ ms\] lost\n)"))) << echo;
    fs::create_directories(folder);
}

TEST(BootTraceThreads, LinesFromTwoThreadsLandWhole) {
    zaltor::truncate_boot_log();
    CaptureStderr();
    const auto writer = [](const std::string& name) {
        for (int i = 0; i < 200; ++i) zaltor::boot_trace(name + " step " + std::to_string(i));
    };
    std::thread a(writer, "fastapi_thread: a-side");
    writer("main: b-side with a longer step name");
    a.join();
    GetCapturedStderr();
    std::istringstream file(read_file(zaltor::boot_log_path()));
    const std::regex form(
        R"(\[ *\d+ ms\] (fastapi_thread: a-side|main: b-side with a longer step name) step \d+\r)");
    int lines = 0;
    for (std::string line; std::getline(file, line); ++lines) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    }
    EXPECT_EQ(lines, 400);
}

}  // namespace
