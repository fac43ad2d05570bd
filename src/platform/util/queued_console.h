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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// What a system tells of its two standard streams (0 output, 1 error).
struct StandardStreamSystem {
    // Writes whole lines to a stream, waiting as long as it makes the writer wait.
    QueuedConsole::StreamWriter write;
    // Whether a write to the stream always completes without waiting for a reader (a regular
    // file, the null device, a closed stream). Asked at each line: the stream may be redirected
    // meanwhile (a test capturing it).
    std::function<bool(std::size_t stream)> never_waits;
    // Whether the two streams lead to one destination (a terminal, 2>&1). Asked once, when the
    // first line is queued.
    std::function<bool()> same_destination;
    // Registered with std::atexit when the first line is queued: the process's normal end gives
    // what is queued a short while to reach its stream (flush_console).
    void (*at_exit)() = nullptr;
};

// The process's console on its standard streams. A line for a stream that never waits is
// written there and then, with one write; any other goes through a queued console, made at the
// first such line: one for both streams when they lead to one destination, so that their lines
// keep their order; else one each, so that an output nobody reads holds no error line back.
class StandardStreams {
  public:
    explicit StandardStreams(StandardStreamSystem system) : system_(std::move(system)) {}
    // Waits for the streams, as ~QueuedConsole does: the process's own is never destroyed, so
    // that a writer waiting on a stream nobody reads never holds the end of the process.
    ~StandardStreams() = default;
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // Any thread: `line` and a line feed for `stream` (below QueuedConsole::streams).
    void line(std::size_t stream, std::string_view line);

    // Waits until the lines queued before the call have been handed over, at most `limit` for
    // both streams together; true when they have.
    bool flush(std::chrono::milliseconds limit);

  private:
    using Queues = std::array<QueuedConsole*, QueuedConsole::streams>;
    const Queues& queues();

    StandardStreamSystem system_;
    std::once_flag made_once_;
    std::atomic<bool> made_{false};
    std::array<std::unique_ptr<QueuedConsole>, QueuedConsole::streams> owned_;
    Queues queues_{};
};

}  // namespace zaltor::platform
