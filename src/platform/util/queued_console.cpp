#include "platform/util/queued_console.h"

#include <utility>

namespace zaltor::platform {

std::string lost_lines_text(std::uint64_t lost) {
    if (lost == 1) return "[Diagnostic] 1 ligne de console perdue";
    return "[Diagnostic] " + std::to_string(lost) + " lignes de console perdues";
}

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
                if (lost_[stream] > 0)
                    queue(lost_lines_text(std::exchange(lost_[stream], 0)), stream);
            }
        }
        written_.notify_all();
    }
}

}  // namespace zaltor::platform
