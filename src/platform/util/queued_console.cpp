/*
 * Carries console lines to two streams through byte-bounded queues, each emptied by its own writer
 * thread. Callers append under the mutex; the writer swaps the whole queue out and writes it
 * unlocked, and running byte totals tell a flush when its lines are out. A front end chooses, line
 * by line, between a direct write and queues built on first use.
 */
#include "platform/util/queued_console.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zaltor::platform {

std::string lost_lines_text(std::uint64_t lost) {
    if (lost == 1) return "[Diagnostic] 1 ligne de console perdue";
    return "[Diagnostic] " + std::to_string(lost) + " lignes de console perdues";
}

// The thread starts here and uses the other members at once, so writer_ must stay the last one
// declared.
QueuedConsole::QueuedConsole(StreamWriter write, std::size_t room)
    : write_(std::move(write)), room_(room), writer_([this] { run(); }) {}

QueuedConsole::~QueuedConsole() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void QueuedConsole::line(std::string_view line, std::size_t stream) {
    if (stream >= streams) return;
    {
        std::lock_guard lock(mutex_);
        // The 1 is the line feed: with room 10 and 6 bytes queued, a 3-byte line just fits and a
        // 4-byte one is dropped.
        if (queued_bytes_ + line.size() + 1 > room_) {
            ++lost_[stream];
            return;
        }
        queue(line, stream);
    }
    wake_.notify_one();
}

// With the lock held.
void QueuedConsole::queue(std::string_view line, std::size_t stream) {
    if (queued_.empty() || queued_.back().stream != stream) queued_.push_back({stream, {}});
    std::string& text = queued_.back().text;
    text.append(line);
    text.push_back('\n');
    queued_bytes_ += line.size() + 1;
    queued_total_ += line.size() + 1;
}

bool QueuedConsole::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // A snapshot, so lines queued by other threads during the wait do not prolong it.
    const std::uint64_t target = queued_total_;
    return written_.wait_for(lock, limit, [&] { return done_total_ >= target; });
}

void QueuedConsole::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queued_.empty() || ending_; });
        if (queued_.empty()) return;  // ending, and everything handed over
        // Everything queued, one write per run of lines of one stream, in their order.
        std::vector<Run> batch = std::exchange(queued_, {});
        queued_bytes_ = 0;
        lock.unlock();
        std::uint64_t handed = 0;
        for (const Run& run : batch) {
            (void)write_(run.stream, run.text);  // a stream that refuses the lines drops them
            handed += run.text.size();
        }
        lock.lock();
        done_total_ += handed;
        // Everything kept is handed over: say what each stream missed meanwhile.
        if (queued_.empty()) {
            for (std::size_t stream = 0; stream < streams; ++stream) {
                // Calls queue() directly because the mutex is already held and line() would lock
                // it again. The report skips the room check, and the loop writes it before it can
                // end.
                if (lost_[stream] > 0)
                    queue(lost_lines_text(std::exchange(lost_[stream], 0)), stream);
            }
        }
        written_.notify_all();
    }
}

const StandardStreams::Queues& StandardStreams::queues() {
    std::call_once(made_once_, [this] {
        owned_[0] = std::make_unique<QueuedConsole>(system_.write);
        if (!system_.same_destination || !system_.same_destination()) {
            owned_[1] = std::make_unique<QueuedConsole>(system_.write);
        }
        // Both slots point to one console when it is shared; flush() compares them to avoid
        // waiting on it twice.
        queues_ = {owned_[0].get(), owned_[1] ? owned_[1].get() : owned_[0].get()};
        if (system_.at_exit != nullptr) std::atexit(system_.at_exit);
        // Pairs with the acquire load in flush(), which reads queues_ without going through
        // call_once.
        made_.store(true, std::memory_order_release);
    });
    return queues_;
}

void StandardStreams::line(std::size_t stream, std::string_view line) {
    if (stream >= QueuedConsole::streams) return;
    if (!system_.never_waits || !system_.never_waits(stream)) {
        queues()[stream]->line(line, stream);
        return;
    }
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    (void)system_.write(stream, whole);  // a closed stream drops the line
}

bool StandardStreams::flush(std::chrono::milliseconds limit) {
    if (!made_.load(std::memory_order_acquire)) return true;  // every line already written
    // One wait for both: a stream nobody reads costs no more than `limit`.
    const auto until = std::chrono::steady_clock::now() + limit;
    // Never negative: with a limit of 500 ms, a first flush of 300 leaves 200 for the second, and
    // an overrun leaves 0, a mere check.
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
            until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    };
    bool done = queues_[1]->flush(left());
    if (queues_[0] != queues_[1]) done = queues_[0]->flush(left()) && done;
    return done;
}

}  // namespace zaltor::platform
