// A console stream that never holds the thread that writes a line: lines go to a bounded
// queue, and one writer thread of the stream's own hands them to the stream. A stream that
// nobody reads, a stopped terminal or a full pipe holds only that writer; while it waits,
// lines beyond the queue's room are dropped and counted, and once the stream has taken
// everything kept, one line says how many were lost:
//   "[Diagnostic] N lignes de console perdues" ("1 ligne de console perdue" for one).
// Lines are handed to the stream whole and in the order they were queued; only the writer
// thread writes to the stream, so lines of two threads never mix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zaltor::platform {

// The line that reports `lost` dropped lines (without its line feed).
std::string lost_lines_text(std::uint64_t lost);

class QueuedConsole {
  public:
    // Writes all of `bytes` (whole lines, each ending in a line feed) to the stream, waiting
    // as long as the stream makes it wait; false when the stream cannot take them (closed,
    // broken): they are dropped without a report.
    using StreamWriter = std::function<bool(std::string_view bytes)>;

    // The process's streams hold 1 MiB each.
    static constexpr std::size_t default_room = std::size_t{1} << 20;

    // `room`: the most bytes the queue holds while the writer waits, besides the batch being
    // written.
    explicit QueuedConsole(StreamWriter write, std::size_t room = default_room);
    // Lets the writer hand what is queued to the stream, then ends it. It waits for the stream:
    // the process's own consoles are never destroyed, so that a process's end never waits on a
    // stream nobody reads.
    ~QueuedConsole();
    QueuedConsole(const QueuedConsole&) = delete;
    QueuedConsole& operator=(const QueuedConsole&) = delete;

    // Queues `line` and a line feed, or drops it (counted) when the queue has no room for it.
    // Never waits for the stream.
    void line(std::string_view line);

    // Waits until the stream has taken every line queued before the call, at most `limit`;
    // true when it has.
    bool flush(std::chrono::milliseconds limit);

  private:
    void run();

    StreamWriter write_;
    const std::size_t room_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: lines queued, or the end
    std::condition_variable written_;  // flush(): a batch written
    std::string queued_;
    std::uint64_t lost_ = 0;
    // Bytes ever queued, and bytes ever handed to the stream (written or refused by it).
    std::uint64_t queued_total_ = 0;
    std::uint64_t done_total_ = 0;
    bool ending_ = false;
    std::thread writer_;
};

}  // namespace zaltor::platform
