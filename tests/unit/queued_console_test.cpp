#include "platform/util/queued_console.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zaltor::platform::lost_lines_text;
using zaltor::platform::QueuedConsole;
using zaltor::platform::StandardStreams;
using zaltor::platform::StandardStreamSystem;

// A stream that takes what it is given once it is open, and makes the writer wait while it is
// shut, as a pipe nobody reads does.
class GatedStream {
  public:
    explicit GatedStream(bool open = true, bool refuses = false) : open_(open), refuses_(refuses) {}

    QueuedConsole::StreamWriter writer() {
        return [this](std::size_t stream, std::string_view bytes) {
            std::unique_lock lock(mutex_);
            ++calls_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            if (refuses_) return false;
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(bytes.back(), '\n') << "a line cut short";
            received_.append(bytes);
            // Each line, tagged with its stream: "1|[App] ..." for the error stream.
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t end = bytes.find('\n', at);
                tagged_.push_back(std::to_string(stream) + "|" +
                                  std::string(bytes.substr(at, end - at)));
                at = end + 1;
            }
            return true;
        };
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until the writer has been inside the stream `n` times.
    void wait_for_calls(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_ >= n; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        std::istringstream in(received_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::vector<std::string> tagged_lines() {
        std::lock_guard lock(mutex_);
        return tagged_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    bool refuses_;
    int calls_ = 0;
    std::string received_;
    std::vector<std::string> tagged_;
};

TEST(QueuedConsole, TheLostLinesLineSaysHowManyInFrench) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1, "[Diagnostic] 1 ligne de console perdue"},
        {2, "[Diagnostic] 2 lignes de console perdues"},
        {12345, "[Diagnostic] 12345 lignes de console perdues"},
    };
    for (const auto& [lost, text] : cases) EXPECT_EQ(lost_lines_text(lost), text);
}

TEST(QueuedConsoleThreads, LinesOfSeveralThreadsReachTheStreamWholeAndEachInItsOrder) {
    GatedStream stream;
    constexpr int threads = 4, per_thread = 500;
    {
        QueuedConsole console(stream.writer());
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&console, t] {
                for (int i = 0; i < per_thread; ++i) {
                    console.line("[App] thread " + std::to_string(t) + " line " +
                                 std::to_string(i) + " " + std::string(40, 'a' + t));
                }
            });
        }
        for (auto& w : writers) w.join();
        EXPECT_TRUE(console.flush(60s));
    }
    std::vector<int> next(threads, 0);
    const auto lines = stream.lines();
    ASSERT_EQ(lines.size(), std::size_t{threads * per_thread});
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "[App] thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(i, next[t]++) << line;
        EXPECT_EQ(line.substr(line.size() - 41), " " + std::string(40, 'a' + t)) << line;
    }
}

TEST(QueuedConsoleThreads, AStreamThatWaitsCostsDroppedLinesNeverTheCallerAndSaysHowMany) {
    GatedStream stream(false);
    // Room for exactly ten lines of "line NN" and their line feeds.
    QueuedConsole console(stream.writer(), 10 * 8);
    console.line("first");
    stream.wait_for_calls(1);  // the writer now waits inside the stream with "first"
    // None of these waits for the stream: the ten that fit are kept, the rest dropped.
    for (int i = 10; i < 10 + 1000; ++i) console.line("line " + std::to_string(i));
    EXPECT_FALSE(console.flush(50ms));

    stream.open();
    ASSERT_TRUE(console.flush(60s));
    // The report comes once the stream has taken everything kept.
    stream.wait_for_calls(3);
    ASSERT_TRUE(console.flush(60s));
    std::vector<std::string> expected{"first"};
    for (int i = 10; i < 20; ++i) expected.push_back("line " + std::to_string(i));
    expected.push_back("[Diagnostic] 990 lignes de console perdues");
    EXPECT_EQ(stream.lines(), expected);

    // Afterwards the stream flows again and nothing more is reported.
    console.line("after");
    ASSERT_TRUE(console.flush(60s));
    expected.push_back("after");
    EXPECT_EQ(stream.lines(), expected);
}

TEST(QueuedConsoleThreads, TwoStreamsOfOneFileKeepTheirOrderAndEachIsToldWhatItLost) {
    GatedStream stream(false);
    // Room for four lines of "out N" or "err N" and their line feeds.
    QueuedConsole console(stream.writer(), 4 * 6);
    console.line("first", 0);
    stream.wait_for_calls(1);
    const std::pair<const char*, std::size_t> lines[] = {
        {"out 1", 0},
        {"err 1", 1},
        {"err 2", 1},
        {"out 2", 0},
        // No room left: one lost on each stream, two on the output.
        {"out 3", 0},
        {"err 3", 1},
        {"out 4", 0}};
    for (const auto& [text, which] : lines) console.line(text, which);
    stream.open();
    stream.wait_for_calls(5);  // "first", three runs of lines, then the first report
    ASSERT_TRUE(console.flush(60s));
    EXPECT_EQ(stream.tagged_lines(),
              (std::vector<std::string>{"0|first", "0|out 1", "1|err 1", "1|err 2", "0|out 2",
                                        "0|[Diagnostic] 2 lignes de console perdues",
                                        "1|[Diagnostic] 1 ligne de console perdue"}));
}

TEST(QueuedConsoleThreads, ALineLargerThanTheWholeRoomIsDroppedAndCounted) {
    GatedStream stream;
    QueuedConsole console(stream.writer(), 16);
    console.line(std::string(16, 'x'));  // 17 bytes with its line feed
    console.line("short");
    ASSERT_TRUE(console.flush(60s));
    stream.wait_for_calls(2);
    ASSERT_TRUE(console.flush(60s));
    const auto lines = stream.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "short");
    EXPECT_EQ(lines.back(), "[Diagnostic] 1 ligne de console perdue");
}

TEST(QueuedConsoleThreads, AClosedStreamDropsLinesWithoutHoldingTheCallerOrTheEnd) {
    GatedStream stream(true, true);
    {
        QueuedConsole console(stream.writer());
        for (int i = 0; i < 100; ++i) console.line("lost " + std::to_string(i));
        EXPECT_TRUE(console.flush(60s));  // handed over, refused: nothing left to wait for
    }
    EXPECT_TRUE(stream.lines().empty());
}

// Two standard streams as a system shows them: each a stream of its own, or both one stream
// (one destination); each written from whichever thread the console writes it from.
class TwoStreams {
  public:
    TwoStreams(bool never_waits, bool one_destination, bool out_open = true)
        : never_waits_(never_waits),
          one_destination_(one_destination),
          out_(out_open),
          err_(one_destination ? out_ : own_err_) {}

    StandardStreamSystem system() {
        auto out = out_.writer();
        auto err = err_.writer();
        return {
            .write =
                [this, out, err](std::size_t stream, std::string_view bytes) {
                    {
                        std::lock_guard lock(mutex_);
                        writers_.insert(std::this_thread::get_id());
                        whole_writes_.emplace_back(bytes);
                    }
                    return stream == 0 ? out(stream, bytes) : err(stream, bytes);
                },
            .never_waits = [this](std::size_t) { return never_waits_; },
            .same_destination = [this] { return one_destination_; },
        };
    }
    GatedStream& out() { return out_; }
    GatedStream& err() { return err_; }
    std::set<std::thread::id> writers() {
        std::lock_guard lock(mutex_);
        return writers_;
    }
    std::vector<std::string> whole_writes() {
        std::lock_guard lock(mutex_);
        return whole_writes_;
    }

  private:
    bool never_waits_;
    bool one_destination_;
    GatedStream out_;
    GatedStream own_err_;
    GatedStream& err_;
    std::mutex mutex_;
    std::set<std::thread::id> writers_;
    std::vector<std::string> whole_writes_;
};

TEST(StandardStreamsConsole, AStreamThatNeverWaitsIsWrittenAtOnceByTheCallerAnyOtherByTheQueue) {
    for (const bool never_waits : {true, false}) {
        SCOPED_TRACE(never_waits ? "never waits" : "may wait");
        TwoStreams streams(never_waits, false);
        {
            StandardStreams console(streams.system());
            console.line(0, "[App] une");
            console.line(1, "[App] deux");
            EXPECT_TRUE(console.flush(60s));
        }
        EXPECT_EQ(streams.out().lines(), std::vector<std::string>{"[App] une"});
        EXPECT_EQ(streams.err().lines(), std::vector<std::string>{"[App] deux"});
        const auto writers = streams.writers();
        if (never_waits) {
            // One write a line, line feed included, on the calling thread.
            EXPECT_EQ(writers, std::set{std::this_thread::get_id()});
            EXPECT_EQ(streams.whole_writes(),
                      (std::vector<std::string>{"[App] une\n", "[App] deux\n"}));
        } else {
            EXPECT_FALSE(writers.contains(std::this_thread::get_id()));
        }
    }
}

TEST(StandardStreamsConsoleThreads, StreamsOfOneDestinationShareOneQueueOthersHaveOneEach) {
    for (const bool one_destination : {true, false}) {
        SCOPED_TRACE(one_destination ? "one destination" : "two destinations");
        TwoStreams streams(false, one_destination);
        {
            StandardStreams console(streams.system());
            for (const auto& [stream, text] :
                 {std::pair<std::size_t, const char*>{0, "a"}, {1, "b"}, {0, "c"}, {1, "d"}}) {
                console.line(stream, text);
            }
            EXPECT_TRUE(console.flush(60s));
        }
        // One writer keeps the order of the two streams' lines between them.
        EXPECT_EQ(streams.writers().size(), one_destination ? 1U : 2U);
        if (one_destination) {
            EXPECT_EQ(streams.out().tagged_lines(),
                      (std::vector<std::string>{"0|a", "1|b", "0|c", "1|d"}));
        }
    }
}

TEST(StandardStreamsConsoleThreads, AnOutputNobodyReadsHoldsNoErrorLineAndCostsAFlushItsLimit) {
    TwoStreams streams(false, false, false);
    StandardStreams console(streams.system());
    console.line(0, "[App] sortie");
    streams.out().wait_for_calls(1);  // the output's writer now waits
    console.line(1, "[App] erreur");
    streams.err().wait_for_calls(1);
    EXPECT_FALSE(console.flush(50ms));
    EXPECT_EQ(streams.err().lines(), std::vector<std::string>{"[App] erreur"});
    EXPECT_TRUE(streams.out().lines().empty());

    streams.out().open();
    EXPECT_TRUE(console.flush(60s));
    EXPECT_EQ(streams.out().lines(), std::vector<std::string>{"[App] sortie"});
}

}  // namespace
