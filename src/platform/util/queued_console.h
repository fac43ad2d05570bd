// A console that never holds the thread that writes a line: lines go to a bounded queue, and
// one writer thread of the console's own hands them to their stream. A stream that nobody
// reads, a stopped terminal or a full pipe holds only that writer; while it waits, lines beyond
// the queue's room are dropped and counted, and once the console has handed over everything
// kept, one line on each stream that lost some says how many:
//   "[Diagnostic] N lignes de console perdues" ("1 ligne de console perdue" for one).
// Lines are handed over whole and in the order they were queued; only the writer thread
// writes, so lines of two threads never mix. One console may serve the two standard streams
// when they lead to one file (a terminal, 2>&1): their lines then keep their order between
// them too.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zaltor::platform {

// The line that reports `lost` dropped lines (without its line feed).
std::string lost_lines_text(std::uint64_t lost);

class QueuedConsole {
  public:
    // The streams a console serves: 0 and 1 (standard output and error).
    static constexpr std::size_t streams = 2;

    // Writes all of `bytes` (whole lines, each ending in a line feed) to stream `stream`,
    // waiting as long as the stream makes it wait; false when the stream cannot take them
    // (closed, broken): they are dropped without a report.
    using StreamWriter = std::function<bool(std::size_t stream, std::string_view bytes)>;

    // The process's consoles hold 1 MiB each.
    static constexpr std::size_t default_room = std::size_t{1} << 20;

    // `room`: the most bytes the queue holds while the writer waits, besides the batch being
    // written.
    explicit QueuedConsole(StreamWriter write, std::size_t room = default_room);
    // Lets the writer hand what is queued over, then ends it. It waits for the streams: the
    // process's own consoles are never destroyed, so that a process's end never waits on a
    // stream nobody reads.
    ~QueuedConsole();
    QueuedConsole(const QueuedConsole&) = delete;
    QueuedConsole& operator=(const QueuedConsole&) = delete;

    // Queues `line` and a line feed for `stream` (below `streams`), or drops it (counted) when
    // the queue has no room for it. Never waits for the stream.
    void line(std::string_view line, std::size_t stream = 0);

    // Waits until every line queued before the call has been handed over, at most `limit`;
    // true when it has.
    bool flush(std::chrono::milliseconds limit);

  private:
    // Lines of one stream, one after the other.
    struct Run {
        std::size_t stream;
        std::string text;
    };
    void queue(std::string_view line, std::size_t stream);
    void run();

    StreamWriter write_;
    const std::size_t room_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: lines queued, or the end
    std::condition_variable written_;  // flush(): a batch handed over
    std::vector<Run> queued_;
    std::size_t queued_bytes_ = 0;
    std::array<std::uint64_t, streams> lost_{};
    // Bytes ever queued, and bytes ever handed over (written or refused by their stream).
    std::uint64_t queued_total_ = 0;
    std::uint64_t done_total_ = 0;
    bool ending_ = false;
    std::thread writer_;
};

}  // namespace zaltor::platform
